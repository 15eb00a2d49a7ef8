#pragma once

#include <QCheckBox>

class QPropertyAnimation;

namespace qs::ui {

// The animated on/off switch of the settings: a check box without text whose whole 48 x 26
// rectangle is the hit area; the knob slides to its side in 160 ms when the state changes.
class ToggleSwitch : public QCheckBox {
    Q_OBJECT
    Q_PROPERTY(qreal knobPosition READ knob_position WRITE set_knob_position)
public:
    static constexpr int WIDTH = 48;
    static constexpr int HEIGHT = 26;
    static constexpr int KNOB_SIZE = 20;
    static constexpr int KNOB_MARGIN = 3;
    static constexpr int ANIMATION_MS = 160;

    explicit ToggleSwitch(QWidget* parent = nullptr);

    qreal knob_position() const { return knob_position_; }
    void set_knob_position(qreal position);
    // Where the knob rests for the current state: 3 when off, width - 20 - 3 when on.
    qreal resting_knob_position() const;
    QPropertyAnimation* animation() const { return animation_; }

    QSize sizeHint() const override;

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void handle_state_changed();

    qreal knob_position_ = KNOB_MARGIN;
    QPropertyAnimation* animation_ = nullptr;
};

} // namespace qs::ui
