#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace qs::ui {

// The message boxes the window shows. The window asks through this interface so that a test can
// answer them without a modal loop; the program uses the standard boxes.
class UserPrompts {
public:
    virtual ~UserPrompts() = default;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // A Yes/No question; true only for Yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
    // A one-line text input preset with `text`; nothing when cancelled. The standard input
    // dialog unless overridden.
    virtual std::optional<QString> text_input(QWidget* parent, const QString& title,
                                              const QString& label, const QString& text);
};

// QMessageBox::warning, ::information and ::question.
class MessageBoxPrompts final : public UserPrompts {
public:
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text) override;
};

} // namespace qs::ui
