// The bank window's background: the tiled picture, then raised boxes in the view colour
// around the top controls and around each row (its selectors and its pattern editor).
#pragma once

#include "ui/widgets/TiledView.h"

#include <vector>

class SeqEdit;

class BankBackView : public TiledView {
public:
    // Fills `frame` and follows every side of the window. View colour purple.
    explicit BankBackView(BRect frame);

    void Draw(BRect updateRect) override;

    // The rows' editors, in row order; the window adds each row's editor here too.
    void AddRowEditor(SeqEdit* editor);
    const std::vector<SeqEdit*>& RowEditors() const { return rows_; }

    // The box around the top controls, and the one around a row with that editor frame.
    static constexpr BRect kTopBox{5, 5, 525, 120};
    static BRect RowBox(BRect editorFrame);

private:
    std::vector<SeqEdit*> rows_; // children of this view, not owned here
};
