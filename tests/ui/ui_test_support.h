#pragma once

#include "device/port_enumerator.h"
#include "ui/inline_macro_editor.h"
#include "ui/keyboard_map_widget.h"
#include "ui/macro_list_widget.h"
#include "ui/main_window.h"
#include "ui/reorderable_profile_combo_box.h"
#include "ui/user_prompts.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qs::ui::testing {

// Runs the event loop until `done` answers true or the time is up; false on time-out.
inline bool pump_until(const std::function<bool()>& done, double timeout_s = 10.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A system with no serial ports at all.
class NoPorts final : public device::PortEnumerator {
public:
    bool list_ports(std::vector<device::PortInfo>& ports, std::string&) override
    {
        ports.clear();
        return true;
    }
};

// Message boxes answered from a script and remembered.
class RecordingPrompts final : public UserPrompts {
public:
    struct Box {
        std::string kind; // "warning", "information", "question"
        QString title;
        QString text;
    };
    std::vector<Box> boxes;
    std::deque<bool> answers; // for questions, in order; Yes when the script runs out
    void warning(QWidget*, const QString& title, const QString& text) override
    {
        boxes.push_back({"warning", title, text});
    }
    void information(QWidget*, const QString& title, const QString& text) override
    {
        boxes.push_back({"information", title, text});
    }
    bool question(QWidget*, const QString& title, const QString& text) override
    {
        boxes.push_back({"question", title, text});
        if (answers.empty()) {
            return true;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // For text inputs, in order; cancelled when the script runs out.
    std::deque<std::optional<QString>> text_answers;
    std::optional<QString> text_input(QWidget*, const QString& title, const QString& label,
                                      const QString& text) override
    {
        boxes.push_back({"text", title, label + QStringLiteral(" | ") + text});
        if (text_answers.empty()) {
            return std::nullopt;
        }
        auto answer = text_answers.front();
        text_answers.pop_front();
        return answer;
    }
};

// An editor whose result the test decides: by default the macro it was opened on.
class FakeEditor final : public InlineMacroEditor {
public:
    FakeEditor(const model::MacroModel& macro, QWidget* parent)
        : InlineMacroEditor(parent), result(macro), opened_on(macro)
    {}
    model::MacroModel get_macro() override { return result; }
    QString validate_balanced_inputs() override { return validation; }
    void stop_recording() override { ++stops; }
    void stop_coordinate_capture() override { ++capture_stops; }
    void set_recording_bypass_controller(engine::MacroController* c) override { controller = c; }

    model::MacroModel result;
    model::MacroModel opened_on;
    QString validation;
    int stops = 0;
    int capture_stops = 0;
    engine::MacroController* controller = nullptr;
};

// A private application folder for one test.
class TempApp {
public:
    TempApp()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = std::filesystem::temp_directory_path() /
               ("qs-ui-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
                info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "data" / "logs");
        paths.app_root = root;
        paths.resource_dir = root / "resources";
        paths.working_dir = root;
    }
    ~TempApp() { std::filesystem::remove_all(root); }

    void write_macro_file(const std::string& text) const { write(paths.data_file(), text); }

    static void write(const std::filesystem::path& path, const std::string& text)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

    static std::string read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    MainWindowOptions options(std::shared_ptr<RecordingPrompts> prompts)
    {
        MainWindowOptions o;
        o.paths = paths;
        o.port_enumerator = std::make_shared<NoPorts>();
        o.prompts = std::move(prompts);
        o.global_hooks = false;
        // No test reaches an update server unless it asks for one.
        o.update_steps.fetch_manifest = [](QString& error) {
            error = QStringLiteral("no update server in tests");
            return std::optional<update::UpdateManifest>();
        };
        o.editor_factory = [this](const model::MacroModel& macro, QWidget* parent) {
            last_editor = new FakeEditor(macro, parent);
            return last_editor;
        };
        return o;
    }

    std::filesystem::path root;
    model::AppPaths paths;
    FakeEditor* last_editor = nullptr;
};

} // namespace qs::ui::testing
