#include "ui/toggle_switch.h"

#include "ui/ui_theme.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

namespace qs::ui {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QCheckBox(parent)
{
    setFixedSize(WIDTH, HEIGHT);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    animation_ = new QPropertyAnimation(this, "knobPosition", this);
    animation_->setDuration(ANIMATION_MS);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    knob_position_ = resting_knob_position();
    connect(this, &QCheckBox::toggled, this, &ToggleSwitch::handle_state_changed);
}

qreal ToggleSwitch::resting_knob_position() const
{
    return isChecked() ? qreal(width() - KNOB_SIZE - KNOB_MARGIN) : qreal(KNOB_MARGIN);
}

void ToggleSwitch::set_knob_position(qreal position)
{
    knob_position_ = position;
    update();
}

QSize ToggleSwitch::sizeHint() const
{
    return {WIDTH, HEIGHT};
}

bool ToggleSwitch::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void ToggleSwitch::handle_state_changed()
{
    animation_->stop();
    if (!isVisible()) {
        set_knob_position(resting_knob_position());
        return;
    }
    animation_->setStartValue(knob_position_);
    animation_->setEndValue(resting_knob_position());
    animation_->start();
}

void ToggleSwitch::showEvent(QShowEvent* event)
{
    QCheckBox::showEvent(event);
    animation_->stop();
    set_knob_position(resting_knob_position());
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);

    const QRectF track(0.5, 1.5, width() - 1.0, height() - 3.0);
    const qreal radius = track.height() / 2.0;
    QColor track_color;
    if (!isEnabled()) {
        track_color = UITheme::qcolor(QStringLiteral("borderSoft"));
    } else if (isChecked()) {
        track_color = UITheme::qcolor(QStringLiteral("accent"));
    } else {
        track_color = QColor(QStringLiteral("#4A515B"));
    }
    painter.setBrush(track_color);
    painter.drawRoundedRect(track, radius, radius);

    const qreal knob_top = (height() - KNOB_SIZE) / 2.0;
    const QRectF knob(knob_position_, knob_top, KNOB_SIZE, KNOB_SIZE);
    painter.setBrush(QColor(0, 0, 0, 55));
    painter.drawEllipse(knob.translated(0, 1));
    painter.setBrush(QColor(isEnabled() ? QStringLiteral("#FFFFFF") : QStringLiteral("#AAB1B8")));
    painter.drawEllipse(knob);

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(UITheme::qcolor(QStringLiteral("accent")), 1.0));
        painter.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), 13, 13);
    }
}

} // namespace qs::ui
