/*
 * Paints the tiled picture first and the raised boxes over it, so the order in Draw matters. Row
 * boxes are worked out from the editors' frames at each draw, and a new editor triggers a redraw
 * to get its box.
 */
#include "ui/bank/BankBackView.h"

#include "ui/pattern/SeqEdit.h"
#include "ui/widgets/Colors.h"

BankBackView::BankBackView(BRect frame)
    : TiledView(frame, "BankBackView", B_FOLLOW_ALL, B_WILL_DRAW) {
    SetViewColor(palette::purple);
}

void BankBackView::AddRowEditor(SeqEdit* editor) {
    rows_.push_back(editor);
    Invalidate();
}

BRect BankBackView::RowBox(BRect editorFrame) {
    // From the row's selectors, 20 pixels above the editor, to the editor's bottom.
    return BRect(editorFrame.left, editorFrame.top - 20, editorFrame.right, editorFrame.bottom);
}

void BankBackView::Draw(BRect updateRect) {
    TiledView::Draw(updateRect);
    DrawRaisedBox(this, kTopBox, ViewColor(), true);
    for (const SeqEdit* editor : rows_)
        DrawRaisedBox(this, RowBox(editor->Frame()), ViewColor(), true);
}
