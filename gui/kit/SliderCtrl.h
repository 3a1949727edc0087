#pragma once
// The slider of the replay toolbar, on the toolbar's background colour.

#include <QSlider>

class SliderCtrl : public QSlider {
    Q_OBJECT
public:
    explicit SliderCtrl(QWidget* parent = nullptr);
};
