// Kit-internal: the widget behind a view, which hands its events to the view.
#pragma once

#include <QWidget>

class BView;

class ViewWidget : public QWidget {
public:
    explicit ViewWidget(BView* view);
    BView* View() const { return view_; }
    // The view is going; later events are dropped.
    void DetachView() { view_ = nullptr; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    BView* view_;
};
