#include "ui/macro_editor_accessible.h"

#include "ui/macro_editor_canvas.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace qs::ui {

namespace {

// One painted control; it reads its description from the canvas each time, so it never holds a
// stale name or place.
class PaintedControlAccessible final : public QAccessibleInterface {
public:
    PaintedControlAccessible(const MacroEditorAccessible* parent, int index)
        : parent_(parent), canvas_(parent->canvas()), index_(index)
    {}

    bool isValid() const override { return canvas_ != nullptr && control().has_value(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return parent_->window(); }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(canvas_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        const auto c = control();
        return c && t == QAccessible::Name ? c->name : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const auto c = control();
        if (!c || canvas_ == nullptr) {
            return {};
        }
        return QRect(canvas_->mapToGlobal(c->rect.topLeft()), c->rect.size());
    }
    QAccessible::Role role() const override
    {
        const auto c = control();
        return c ? c->role : QAccessible::NoRole;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        const auto c = control();
        if (c) {
            s.checkable = c->checkable;
            s.checked = c->checked;
        }
        return s;
    }

private:
    std::optional<PaintedControl> control() const
    {
        if (canvas_ == nullptr) {
            return std::nullopt;
        }
        const auto all = parent_->painted();
        if (index_ < 0 || index_ >= static_cast<int>(all.size())) {
            return std::nullopt;
        }
        return all[static_cast<std::size_t>(index_)];
    }

    const MacroEditorAccessible* parent_;
    QPointer<MacroEditorCanvas> canvas_;
    int index_;
};

QAccessibleInterface* canvas_factory(const QString& class_name, QObject* object)
{
    if (class_name == QLatin1String("qs::ui::MacroEditorCanvas")) {
        if (auto* canvas = qobject_cast<MacroEditorCanvas*>(object)) {
            return new MacroEditorAccessible(canvas);
        }
    }
    return nullptr;
}

} // namespace

MacroEditorAccessible::MacroEditorAccessible(MacroEditorCanvas* canvas)
    : QAccessibleWidget(canvas, QAccessible::Pane, QStringLiteral("매크로 편집기"))
{}

MacroEditorAccessible::~MacroEditorAccessible()
{
    for (const QAccessible::Id id : ids_) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

MacroEditorCanvas* MacroEditorAccessible::canvas() const
{
    return static_cast<MacroEditorCanvas*>(widget());
}

std::vector<PaintedControl> MacroEditorAccessible::painted() const
{
    return canvas()->painted_controls();
}

int MacroEditorAccessible::childCount() const
{
    return static_cast<int>(painted().size()) + QAccessibleWidget::childCount();
}

QAccessibleInterface* MacroEditorAccessible::painted_child(int index) const
{
    while (static_cast<int>(ids_.size()) <= index) {
        auto* iface = new PaintedControlAccessible(this, static_cast<int>(ids_.size()));
        ids_.push_back(QAccessible::registerAccessibleInterface(iface));
    }
    return QAccessible::accessibleInterface(ids_[static_cast<std::size_t>(index)]);
}

QAccessibleInterface* MacroEditorAccessible::child(int index) const
{
    const int painted_count = static_cast<int>(painted().size());
    if (index < 0) {
        return nullptr;
    }
    if (index < painted_count) {
        return painted_child(index);
    }
    return QAccessibleWidget::child(index - painted_count);
}

int MacroEditorAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        if (QAccessible::accessibleInterface(ids_[i]) == child) {
            return static_cast<int>(i) < static_cast<int>(painted().size()) ? static_cast<int>(i)
                                                                            : -1;
        }
    }
    const int widget_index = QAccessibleWidget::indexOfChild(child);
    return widget_index < 0 ? -1 : widget_index + static_cast<int>(painted().size());
}

QAccessibleInterface* MacroEditorAccessible::childAt(int x, int y) const
{
    const QPoint local = canvas()->mapFromGlobal(QPoint(x, y));
    const auto all = painted();
    // Later controls are painted on top (the menu over the nodes): search from the end.
    for (int i = static_cast<int>(all.size()) - 1; i >= 0; --i) {
        if (all[static_cast<std::size_t>(i)].rect.contains(local)) {
            return painted_child(i);
        }
    }
    return QAccessibleWidget::childAt(x, y);
}

void MacroEditorAccessible::install_factory()
{
    static const bool installed = [] {
        QAccessible::installFactory(canvas_factory);
        return true;
    }();
    (void)installed;
}

} // namespace qs::ui
