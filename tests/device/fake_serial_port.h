/*
 * Replaces the serial layer in memory. FakeSerialPort looks its FakeLink up by port name in a map
 * the test owns; write() splits the data into lines, records them and hands each to the link's
 * respond function, and the replies queue in incoming until read_line() takes them. A test holds
 * its own pointer to the link, so it can set the failure switches before a call and read the
 * records after the port has closed. FakeEnumerator supplies the port list that leads a device to
 * such a name.
 */
#pragma once

// An in-memory serial port for SerialDevice unit tests. A scripted "board" answers every written
// line; time passes only on the test's ManualClock (a read that finds nothing advances it by the
// read time-out), so time-out paths run instantly and exactly.

#include "device/port_enumerator.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qs::test {

// The board's end of the connection. It outlives the ports opened on it, so records and counters
// add up over reconnects until a test clears them.
struct FakeLink {
    explicit FakeLink(platform::ManualClock& c) : clock(c) {}

    platform::ManualClock& clock;
    // Replies of the board to one written line (without "\n").
    std::function<std::vector<std::string>(const std::string&)> respond;
    std::deque<std::string> incoming;  // raw lines still to be read
    std::vector<std::string> lines;    // every line written, in order
    std::vector<std::string> writes;   // every write() buffer
    std::vector<double> read_timeouts; // time-out in force at each read
    int flushes = 0;
    int discards = 0;
    bool opened = false;
    bool busy = false;           // open() fails as if another program held the port
    bool vanish_on_read = false; // the next read finds the device gone
    // Counts write() calls, not lines: with 2, two writes pass and the third fails. The value then
    // stays at 0, so writes after a reopening fail too.
    int fail_write_after = -1;   // writes that still succeed; -1: never fail
    // In seconds. Each read records it, and a read that finds nothing moves the clock by it.
    double current_timeout = 0;

    void push(std::string line) { incoming.push_back(std::move(line)); }
};

class FakeSerialPort final : public platform::SerialPort {
public:
    // Keeps a reference to the map, which must outlive the port; links added after construction
    // are still found by open().
    explicit FakeSerialPort(std::map<std::string, std::shared_ptr<FakeLink>>& links) : links_(links)
    {}

    // The link is taken only after all checks have passed, so a failed open() leaves is_open() as
    // it was. The name is stored even then.
    bool open(const std::string& name, int baud, double read_timeout_s) override
    {
        name_ = name;
        auto it = links_.find(name);
        if (it == links_.end()) {
            error_ = "could not open " + name + ": No such file or directory";
            return false;
        }
        if (it->second->busy) {
            error_ = "port " + name + " is already in use";
            return false;
        }
        if (baud != 115200) {
            error_ = "unexpected baud";
            return false;
        }
        link_ = it->second;
        link_->opened = true;
        link_->current_timeout = read_timeout_s;
        return true;
    }
    void close() override
    {
        if (link_) {
            link_->opened = false;
        }
        link_.reset();
    }
    bool is_open() const override { return link_ != nullptr; }
    std::string name() const override { return name_; }

    bool write(std::string_view data) override
    {
        if (!link_) {
            error_ = "port is not open";
            return false;
        }
        // Tested before anything is recorded, so a failed write leaves no trace in writes or
        // lines. The port also closes itself, as if the device had gone.
        if (link_->fail_write_after == 0) {
            error_ = "write to " + name_ + " failed: Input/output error";
            close();
            return false;
        }
        // Only positive values count down, so -1 keeps its meaning of no limit.
        if (link_->fail_write_after > 0) {
            --link_->fail_write_after;
        }
        link_->writes.emplace_back(data);
        std::size_t at = 0;
        // "A\nB" gives the lines A and B, because text after the last newline counts as a line;
        // "A\n" gives only A. Empty data is recorded as a write without lines.
        while (at < data.size()) {
            const auto nl = data.find('\n', at);
            const std::string line(
                data.substr(at, nl == std::string_view::npos ? data.size() - at : nl - at));
            link_->lines.push_back(line);
            // The line is already in lines when respond runs, and the replies join the queue
            // behind those not yet read.
            if (link_->respond) {
                for (auto& reply : link_->respond(line)) {
                    link_->incoming.push_back(reply);
                }
            }
            if (nl == std::string_view::npos) {
                break;
            }
            at = nl + 1;
        }
        return true;
    }
    bool flush() override
    {
        if (!link_) {
            return false;
        }
        ++link_->flushes;
        return true;
    }
    // The time-out is recorded first, so a read that then fails still counts. A vanished device
    // wins over queued lines, and a queued line takes no time.
    platform::SerialReadStatus read_line(std::string& line) override
    {
        line.clear();
        if (!link_) {
            error_ = "port is not open";
            return platform::SerialReadStatus::error;
        }
        link_->read_timeouts.push_back(link_->current_timeout);
        if (link_->vanish_on_read) {
            error_ = "device disconnected: " + name_;
            close();
            return platform::SerialReadStatus::error;
        }
        if (!link_->incoming.empty()) {
            line = link_->incoming.front();
            link_->incoming.pop_front();
            return platform::SerialReadStatus::line;
        }
        link_->clock.advance(link_->current_timeout);
        return platform::SerialReadStatus::timeout;
    }
    // A closed port reports 0.3 and ignores set_read_timeout(); open() sets the value anew.
    double read_timeout() const override { return link_ ? link_->current_timeout : 0.3; }
    void set_read_timeout(double s) override
    {
        if (link_) {
            link_->current_timeout = s;
        }
    }
    bool discard_input() override
    {
        if (!link_) {
            return false;
        }
        ++link_->discards;
        // Replies are queued during write(), so discarding after a write also drops the answers to
        // it.
        link_->incoming.clear();
        return true;
    }
    bool discard_output() override { return link_ != nullptr; }
    std::string error() const override { return error_; }

private:
    std::map<std::string, std::shared_ptr<FakeLink>>& links_;
    std::shared_ptr<FakeLink> link_;
    std::string name_;
    std::string error_;
};

class FakeEnumerator final : public device::PortEnumerator {
public:
    std::vector<device::PortInfo> ports;
    bool fail = false;
    // Replaces the contents of out with the current ports, which a test may change between calls;
    // a failure leaves out as it was.
    bool list_ports(std::vector<device::PortInfo>& out, std::string& error) override
    {
        if (fail) {
            error = "enumeration failed";
            return false;
        }
        out = ports;
        return true;
    }
};

} // namespace qs::test
