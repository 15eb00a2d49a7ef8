#include "device/posix/libserialport_port_enumerator.h"

#include <cstdlib>
#include <libserialport.h>

namespace qs::device {

namespace {

std::string text_or_empty(const char* s)
{
    return s != nullptr ? std::string(s) : std::string();
}

} // namespace

bool LibSerialPortEnumerator::list_ports(std::vector<PortInfo>& ports, std::string& error)
{
    ports.clear();
    sp_port** list = nullptr;
    if (sp_list_ports(&list) != SP_OK) {
        char* msg = sp_last_error_message();
        error = "serial port enumeration failed: " + text_or_empty(msg);
        sp_free_error_message(msg);
        return false;
    }
    for (sp_port** p = list; p != nullptr && *p != nullptr; ++p) {
        PortInfo info;
        info.device = text_or_empty(sp_get_port_name(*p));
        info.description = text_or_empty(sp_get_port_description(*p));
        if (sp_get_port_transport(*p) == SP_TRANSPORT_USB) {
            int vid = -1;
            int pid = -1;
            if (sp_get_port_usb_vid_pid(*p, &vid, &pid) == SP_OK && vid >= 0 && pid >= 0) {
                info.vid = static_cast<std::uint16_t>(vid);
                info.pid = static_cast<std::uint16_t>(pid);
            }
            info.manufacturer = text_or_empty(sp_get_port_usb_manufacturer(*p));
            int bus = -1;
            int address = -1;
            if (sp_get_port_usb_bus_address(*p, &bus, &address) != SP_OK) {
                bus = address = -1;
            }
            info.hwid = make_usb_hwid(info.vid, info.pid, text_or_empty(sp_get_port_usb_serial(*p)),
                                      bus, address);
            if (info.description.empty()) {
                info.description = text_or_empty(sp_get_port_usb_product(*p));
            }
        }
        if (!info.device.empty()) {
            ports.push_back(std::move(info));
        }
    }
    sp_free_port_list(list);
    return true;
}

std::unique_ptr<PortEnumerator> make_default_port_enumerator()
{
    const char* extra = std::getenv(EXTRA_PORTS_VARIABLE);
    return with_extra_ports(std::make_unique<LibSerialPortEnumerator>(),
                            parse_extra_ports(extra ? extra : ""));
}

} // namespace qs::device
