/*
 * Builds a text view around a single-line Qt line edit. A key reaches the edit first, goes through
 * KitEvents to the view, and comes back from BTextView::KeyDown() to StandardKey(), which does the
 * editing; a subclass can therefore change or swallow it on the way. Text offsets are UTF-8 bytes
 * on the view's side and QString positions on Qt's, converted at the border. Font, colours and
 * geometry are kept in the view and pushed into the edit again when they or the interface scale
 * change.
 */
#include "kit/interface/TextView.h"

#include "kit/interface/InterfaceScale.h"
#include "kit/interface/KitEvents.h"
#include "kit/interface/Window.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

// The Qt line edit inside a text view. Its keys go to the view's KeyDown() first; the
// view's default KeyDown() hands them back here for the standard editing.
class TextLineEdit : public QLineEdit {
public:
    TextLineEdit(BTextView* view, QWidget* parent) : QLineEdit(parent), view_(view) {
        setFrame(false);
        setFocusPolicy(Qt::ClickFocus);
        setContextMenuPolicy(Qt::NoContextMenu);
        // The signal comes for typed text and for text set by code, so both are fitted.
        QObject::connect(this, &QLineEdit::textChanged, [this] { Fit(); });
    }
    // Afterwards the edit swallows keys and reports no focus changes, since there is no view left
    // to call.
    void DetachView() { view_ = nullptr; }
    // The view's font; the edit narrows it when the text would not fit.
    void SetBaseFont(const QFont& font) {
        base_ = font;
        Fit();
    }
    // Calls the base class directly: going through keyPressEvent() would send the key to the view
    // again, and round in a circle.
    void StandardKey(QKeyEvent* event) { QLineEdit::keyPressEvent(event); }

protected:
    bool event(QEvent* event) override {
        // Qt's own event() would use Tab and Backtab to move the focus before keyPressEvent() saw
        // them. Taking them here lets the view's KeyDown() decide.
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                keyPressEvent(key);
                return true;
            }
        }
        return QLineEdit::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Accepted whatever happens next, so that Qt does not pass the key on to the parent widget
        // as well.
        event->accept();
        if (view_ == nullptr)
            return;
        // Keys that give no bytes (a modifier alone) edit nothing and reach no hook.
        if (!KitEvents::Key(view_, view_->Window(), event, true) && view_->Window() == nullptr)
            QLineEdit::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        event->accept();
        if (view_ != nullptr)
            KitEvents::Key(view_, view_->Window(), event, false);
    }
    // The line edit takes the primary button for its editing; a press, release or double
    // click of any other goes on to the view's own widget, where the view's MouseDown and
    // MouseUp see it (a field's menu on the secondary button, say).
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            QLineEdit::mousePressEvent(event);
        else
            event->ignore();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            QLineEdit::mouseReleaseEvent(event);
        else
            event->ignore();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            QLineEdit::mouseDoubleClickEvent(event);
        else
            event->ignore();
    }
    void focusInEvent(QFocusEvent* event) override {
        // The edit updates its own focus state first, so the view's hooks run with that done.
        QLineEdit::focusInEvent(event);
        if (view_ != nullptr)
            KitEvents::FocusIn(view_, event->reason());
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        if (view_ != nullptr)
            KitEvents::FocusOut(view_, event->reason());
    }

    void resizeEvent(QResizeEvent* event) override {
        QLineEdit::resizeEvent(event);
        // The room for the text has changed, so the stretch is worked out anew.
        Fit();
    }

private:
    // A text that would not fit is drawn condensed rather than scrolled (a scrolled "100"
    // reads ".10").
    void Fit() {
        constexpr int kMargins = 4; // the line edit keeps two pixels each side
        // Starts from the base font, not the current one, so that condensing does not add up and
        // the text returns to full width when it gets shorter.
        QFont font = base_;
        // One spare pixel is added to the text's width: a text of 69 pixels in a contents
        // rectangle of 60 is passed as 70 against a room of 56.
        const int stretch =
            BFont::FittingStretch(float(QFontMetrics(base_).horizontalAdvance(text()) + 1),
                                  float(contentsRect().width() - kMargins));
        if (stretch != 100)
            font.setStretch(stretch);
        // This runs on each change of text, so an unchanged font is not set again.
        if (font != this->font())
            setFont(font);
    }

    BTextView* view_;
    QFont base_;
};

namespace {

// Byte offsets of UTF-8 text to character offsets of the Qt string, and back.
int CharIndex(const QString& text, int32_t byteOffset) {
    const QByteArray bytes = text.toUtf8();
    // Offsets outside the text are pulled to its ends. In "aéb", where the é takes two bytes, byte
    // offset 3 gives position 2.
    byteOffset = std::clamp<int32_t>(byteOffset, 0, int32_t(bytes.size()));
    return int(QString::fromUtf8(bytes.constData(), byteOffset).size());
}

int32_t ByteIndex(const QString& text, int charOffset) {
    // The way back: position 2 in "aéb" has "aé" before it, which is 3 bytes.
    return int32_t(text.left(charOffset).toUtf8().size());
}

// A key event for the bytes a subclass passes on without a Qt event behind them.
QKeyEvent MakeKeyEvent(const char* bytes, int32_t numBytes) {
    int key = 0;
    QString text;
    // Only a single byte can stand for an editing key; longer sequences are text.
    if (numBytes == 1) {
        switch (uint8_t(bytes[0])) {
        case B_UP_ARROW:
            key = Qt::Key_Up;
            break;
        case B_DOWN_ARROW:
            key = Qt::Key_Down;
            break;
        case B_LEFT_ARROW:
            key = Qt::Key_Left;
            break;
        case B_RIGHT_ARROW:
            key = Qt::Key_Right;
            break;
        case B_HOME:
            key = Qt::Key_Home;
            break;
        case B_END:
            key = Qt::Key_End;
            break;
        case B_DELETE:
            key = Qt::Key_Delete;
            break;
        case B_BACKSPACE:
            key = Qt::Key_Backspace;
            break;
        case B_ENTER:
            key = Qt::Key_Return;
            break;
        case B_TAB:
            key = Qt::Key_Tab;
            break;
        default:
            break;
        }
    }
    // No editing key matched, so the event carries the bytes as text for the line edit to insert.
    if (key == 0)
        text = QString::fromUtf8(bytes, numBytes);
    return QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text);
}

} // namespace

BTextView::BTextView(BRect frame, const char* name, BRect textRect, uint32_t resizingMode,
                     uint32_t flags)
    : BView(frame, name, resizingMode, flags), textRect_(textRect) {
    // The edit is a Qt child of the view's widget and is deleted with it; the destructor here only
    // detaches it.
    edit_ = new TextLineEdit(this, Widget());
    // Focus given to the view's widget lands in the edit, where the keys are handled.
    Widget()->setFocusProxy(edit_);
    SetTextRect(textRect);
    ApplyStyle();
}

BTextView::~BTextView() {
    // The edit is still alive at this point and holds a pointer to this view, which must be
    // cleared before the view is gone.
    edit_->DetachView();
}

void BTextView::ApplyStyle() {
    BFont font;
    GetFont(&font);
    // The view keeps its font unscaled; the interface scale is applied only to the copy handed to
    // Qt.
    edit_->SetBaseFont(ScaledFont(font.ToQFont()));
    const rgb_color back = ViewColor();
    const rgb_color text = HighColor();
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, QColor(back.red, back.green, back.blue));
    palette.setColor(QPalette::Window, QColor(back.red, back.green, back.blue));
    palette.setColor(QPalette::Text, QColor(text.red, text.green, text.blue));
    edit_->setPalette(palette);
}

void BTextView::SetText(const char* text) {
    edit_->setText(QString::fromUtf8(text != nullptr ? text : ""));
}

const char* BTextView::Text() const {
    // The returned pointer refers to this cache, so it holds only until the next call of Text() or
    // the end of the view. Copy the text to keep it longer.
    textCache_ = edit_->text().toStdString();
    return textCache_.c_str();
}

int32_t BTextView::TextLength() const {
    // Counts bytes, not characters, to match the offsets of Select() and GetSelection(): "é" has
    // length 2.
    return int32_t(edit_->text().toUtf8().size());
}

void BTextView::Insert(const char* text) {
    // QLineEdit puts the text at the cursor and replaces a selection if there is one.
    edit_->insert(QString::fromUtf8(text != nullptr ? text : ""));
}

void BTextView::Select(int32_t start, int32_t end) {
    const QString text = edit_->text();
    const int from = CharIndex(text, start);
    // An end before the start is raised to it, which gives just a cursor at the start. Select(1,
    // 3) on "aéb" selects one character, the é.
    const int to = CharIndex(text, std::max(start, end));
    if (to == from)
        edit_->setCursorPosition(from);
    else
        edit_->setSelection(from, to - from);
}

void BTextView::SelectAll() {
    edit_->selectAll();
}

void BTextView::GetSelection(int32_t* start, int32_t* end) const {
    const QString text = edit_->text();
    int from = edit_->cursorPosition();
    // Without a selection both ends are the cursor position, so the caller gets an empty range
    // there.
    int to = from;
    if (edit_->hasSelectedText()) {
        from = edit_->selectionStart();
        to = from + int(edit_->selectedText().size());
    }
    if (start != nullptr)
        *start = ByteIndex(text, from);
    if (end != nullptr)
        *end = ByteIndex(text, to);
}

void BTextView::MakeEditable(bool editable) {
    editable_ = editable;
    edit_->setReadOnly(!editable);
}

void BTextView::MakeSelectable(bool selectable) {
    // An editable view stays enabled even when it is not selectable. editable_ is read at the time
    // of this call, so call MakeEditable() first.
    edit_->setEnabled(selectable || editable_);
}

void BTextView::SetTextRect(BRect rect) {
    // The rectangle is kept in view coordinates, so InterfaceScaleChanged() can convert it again
    // at the new scale without rounding errors building up.
    textRect_ = rect;
    const QRect pixels = ToWidgetRect(rect);
    // An empty or inverted rectangle still leaves the edit one pixel in each direction.
    edit_->setGeometry(pixels.left(), pixels.top(), std::max(1, pixels.width()),
                       std::max(1, pixels.height()));
}

void BTextView::InterfaceScaleChanged() {
    SetTextRect(textRect_);
    ApplyStyle();
}

void BTextView::SetAlignment(alignment align) {
    edit_->setAlignment(align == B_ALIGN_RIGHT    ? Qt::AlignRight | Qt::AlignVCenter
                        : align == B_ALIGN_CENTER ? Qt::AlignHCenter | Qt::AlignVCenter
                                                  : Qt::AlignLeft | Qt::AlignVCenter);
}

void BTextView::KeyDown(const char* bytes, int32_t numBytes) {
    // Checked before editable_, so Tab moves on from a read-only view too.
    if (numBytes == 1 && bytes[0] == B_TAB) {
        BView::KeyDown(bytes, numBytes); // navigation
        return;
    }
    if (!editable_ || numBytes <= 0)
        return;
    // A subclass may pass on other bytes than the key gave. If 'a' was typed and 'A' arrives here,
    // the comparison fails and an event is made for 'A'.
    QKeyEvent* event = KitEvents::CurrentKeyEvent();
    char expected[8];
    int32_t key = 0;
    // The Qt event behind this call, when the bytes are still its own; else made up.
    if (event != nullptr && TranslateKey(event, expected, &key) == numBytes &&
        std::memcmp(expected, bytes, size_t(numBytes)) == 0) {
        // The original event keeps its modifiers, so Shift with an arrow key can extend the
        // selection; a made event has none.
        edit_->StandardKey(event);
        return;
    }
    QKeyEvent made = MakeKeyEvent(bytes, numBytes);
    edit_->StandardKey(&made);
}

void BTextView::MakeFocus(bool focus) {
    BView::MakeFocus(focus);
}

void BTextView::SetFont(const BFont* font, uint32_t mask) {
    // The base class stores the font first, because ApplyStyle() reads it back with GetFont().
    BView::SetFont(font, mask);
    ApplyStyle();
}

void BTextView::SetViewColor(rgb_color color) {
    // The same order as in SetFont(): ApplyStyle() takes the background from ViewColor().
    BView::SetViewColor(color);
    ApplyStyle();
}

// This override does not touch textRect_ itself; a subclass that wants the text to follow the
// view's size can call SetTextRect().
void BTextView::FrameResized(float width, float height) {
    BView::FrameResized(width, height);
}
