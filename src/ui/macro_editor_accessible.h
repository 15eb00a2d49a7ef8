#pragma once

#include <QAccessibleWidget>
#include <QRect>
#include <QString>

#include <vector>

namespace qs::ui {

class MacroEditorCanvas;

// One control the canvas paints (a button, a check box, a node): what assistive technology and
// the tests see of it.
struct PaintedControl {
    QString name;
    QAccessible::Role role = QAccessible::Button;
    QRect rect; // canvas pixels
    bool checked = false;
    bool checkable = false;
};

// The canvas for assistive technology: its painted controls as children with their names, in
// front of its real child widgets (the inline editors and the scroll bar).
class MacroEditorAccessible final : public QAccessibleWidget {
public:
    explicit MacroEditorAccessible(MacroEditorCanvas* canvas);
    ~MacroEditorAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    MacroEditorCanvas* canvas() const;
    std::vector<PaintedControl> painted() const;

    // Installs the factory that gives every MacroEditorCanvas this interface (once).
    static void install_factory();

private:
    QAccessibleInterface* painted_child(int index) const;
    mutable std::vector<QAccessible::Id> ids_;
};

} // namespace qs::ui
