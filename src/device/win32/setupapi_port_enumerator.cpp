#include "device/win32/setupapi_port_enumerator.h"

#include <windows.h>

#include <cstdlib>

#include <initguid.h>

#include <devguid.h>
#include <setupapi.h>

#include <cctype>
#include <vector>

namespace qs::device {

namespace {

std::string narrow(const wchar_t* s, std::size_t len)
{
    if (len == 0) {
        return {};
    }
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(len), out.data(), n, nullptr, nullptr);
    return out;
}

// First string of a REG_SZ or REG_MULTI_SZ device property, empty when absent.
std::string registry_property(HDEVINFO set, SP_DEVINFO_DATA& data, DWORD property)
{
    DWORD type = 0;
    DWORD size = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &data, property, &type, nullptr, 0, &size);
    if (size == 0) {
        return {};
    }
    std::vector<wchar_t> buf(size / sizeof(wchar_t) + 2, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(set, &data, property, &type,
                                           reinterpret_cast<BYTE*>(buf.data()), size, nullptr)) {
        return {};
    }
    std::size_t len = 0;
    while (len < buf.size() && buf[len] != L'\0') {
        ++len;
    }
    return narrow(buf.data(), len);
}

std::string port_name(HDEVINFO set, SP_DEVINFO_DATA& data)
{
    HKEY key = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) {
        return {};
    }
    wchar_t buf[256] = {};
    DWORD size = sizeof buf - sizeof(wchar_t);
    DWORD type = 0;
    std::string name;
    if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
        std::size_t len = 0;
        while (len < 255 && buf[len] != L'\0') {
            ++len;
        }
        name = narrow(buf, len);
    }
    RegCloseKey(key);
    return name;
}

std::string instance_id(HDEVINFO set, SP_DEVINFO_DATA& data)
{
    wchar_t buf[512] = {};
    DWORD needed = 0;
    if (!SetupDiGetDeviceInstanceIdW(set, &data, buf, 511, &needed)) {
        return {};
    }
    std::size_t len = 0;
    while (len < 511 && buf[len] != L'\0') {
        ++len;
    }
    return narrow(buf, len);
}

std::optional<std::uint16_t> hex_after(const std::string& upper, const std::string& tag)
{
    const auto at = upper.find(tag);
    if (at == std::string::npos || at + tag.size() + 4 > upper.size()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (std::size_t i = at + tag.size(); i < at + tag.size() + 4; ++i) {
        const char c = upper[i];
        value <<= 4;
        if (c >= '0' && c <= '9') {
            value |= static_cast<unsigned>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            value |= static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace

void parse_usb_ids(const std::string& hardware_id, std::optional<std::uint16_t>& vid,
                   std::optional<std::uint16_t>& pid)
{
    std::string upper = hardware_id;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    vid = hex_after(upper, "VID_");
    pid = hex_after(upper, "PID_");
    if (!vid || !pid) {
        vid.reset();
        pid.reset();
    }
}

bool SetupApiPortEnumerator::list_ports(std::vector<PortInfo>& ports, std::string& error)
{
    ports.clear();
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) {
        error = "serial port enumeration failed (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    for (DWORD i = 0;; ++i) {
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInfo(set, i, &data)) {
            break;
        }
        PortInfo info;
        info.device = port_name(set, data);
        // The Ports class also holds printer ports (LPT1); only COM ports are serial links.
        if (info.device.rfind("COM", 0) != 0) {
            continue;
        }
        info.description = registry_property(set, data, SPDRP_FRIENDLYNAME);
        if (info.description.empty()) {
            info.description = registry_property(set, data, SPDRP_DEVICEDESC);
        }
        info.manufacturer = registry_property(set, data, SPDRP_MFG);
        const std::string hardware_id = registry_property(set, data, SPDRP_HARDWAREID);
        parse_usb_ids(hardware_id, info.vid, info.pid);
        if (info.vid) {
            // The last part of a USB instance id is the device's serial number when it has one
            // (an '&' marks a generated id instead).
            const std::string inst = instance_id(set, data);
            const auto slash = inst.rfind('\\');
            std::string serial =
                slash == std::string::npos ? std::string() : inst.substr(slash + 1);
            if (serial.find('&') != std::string::npos) {
                serial.clear();
            }
            info.hwid = make_usb_hwid(info.vid, info.pid, serial);
        } else {
            info.hwid = hardware_id;
        }
        ports.push_back(std::move(info));
    }
    SetupDiDestroyDeviceInfoList(set);
    return true;
}

std::unique_ptr<PortEnumerator> make_default_port_enumerator()
{
    const char* extra = std::getenv(EXTRA_PORTS_VARIABLE);
    return with_extra_ports(std::make_unique<SetupApiPortEnumerator>(),
                            parse_extra_ports(extra ? extra : ""));
}

} // namespace qs::device
