/*
 * Computes the size a grid asks for and then places the children, one axis at a time. Both steps
 * turn the child count and the constraint into columns and rows, using the current rectangle where
 * the constraint is flexible. The flexible height request reads the current width, so the width
 * has to be settled before the vertical pass.
 */
#include "engine/ui/GridLayoutGroup.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Engine::UI {
namespace {

// a / b rounded up; b may be huge (a degenerate cell size fits without bound).
int CeilDiv(int a, int b) {
    // Adding the remainder test avoids the usual a + b - 1, which would overflow when b is
    // INT_MAX: 7 / 3 gives 3, and 7 / INT_MAX gives 1.
    return b > 0 ? a / b + (a % b != 0) : 0;
}

// How many cells of this size (and spacing) fit into the space.
int Fit(float space, float cell, float spacing) {
    if (cell + spacing <= 0) return INT_MAX;
    // n cells have n - 1 gaps, so one spacing is added to the space: 320 with cells of 100 and
    // spacing 10 gives 330 / 110 = 3. The small extra keeps rounding error from losing a cell that
    // fits exactly. At least 1 is returned because callers divide by it.
    return std::max(1, static_cast<int>(std::floor((space + spacing + 0.001f) / (cell + spacing))));
}

}  // namespace

float GridLayoutGroup::TotalMin(int axis) const {
    int n = static_cast<int>(rectChildren().size());
    if (axis == 0) {
        int cols = mConstraint == Constraint::FixedColumnCount ? mConstraintCount
                   : mConstraint == Constraint::FixedRowCount  ? CeilDiv(n, mConstraintCount)
                                                               : 1;
        return padding().horizontal() + (mCellSize.x + mSpacing.x) * cols - mSpacing.x;
    }
    // The minimum height is the preferred one, as the row count follows from the columns and
    // cannot shrink.
    return TotalPreferred(1);
}

float GridLayoutGroup::TotalPreferred(int axis) const {
    int n = static_cast<int>(rectChildren().size());
    if (axis == 0) {
        // A flexible grid asks for a nearly square block: 10 children give ceil(3.16) = 4 columns.
        int cols = mConstraint == Constraint::FixedColumnCount ? mConstraintCount
                   : mConstraint == Constraint::FixedRowCount
                       ? CeilDiv(n, mConstraintCount)
                       : static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n))));
        return padding().horizontal() + (mCellSize.x + mSpacing.x) * cols - mSpacing.x;
    }
    int rows;
    if (mConstraint == Constraint::FixedColumnCount) {
        rows = CeilDiv(n, mConstraintCount);
    } else if (mConstraint == Constraint::FixedRowCount) {
        rows = mConstraintCount;
    } else {
        int cols = Fit(RectSize(0) - padding().horizontal(), mCellSize.x, mSpacing.x);
        rows = CeilDiv(n, cols);
    }
    return padding().vertical() + (mCellSize.y + mSpacing.y) * rows - mSpacing.y;
}

void GridLayoutGroup::CellCounts(int n, int& columns, int& rows) const {
    if (mConstraint == Constraint::FixedColumnCount) {
        columns = mConstraintCount;
        rows = std::max(1, CeilDiv(n, columns));
    } else if (mConstraint == Constraint::FixedRowCount) {
        rows = mConstraintCount;
        columns = std::max(1, CeilDiv(n, rows));
    } else {
        columns = Fit(RectSize(0) - padding().horizontal(), mCellSize.x, mSpacing.x);
        rows = Fit(RectSize(1) - padding().vertical(), mCellSize.y, mSpacing.y);
    }
}

void GridLayoutGroup::SetCells(int axis) {
    auto children = rectChildren();
    int n = static_cast<int>(children.size());
    // With no children the upper bounds below would be 0, and std::clamp needs its upper bound to
    // be no less than 1 here.
    if (n == 0 || !rectTransformRaw()) return;
    int columns, rows;
    CellCounts(n, columns, rows);
    // The corner value holds two flags, right in the low bit and lower in the next: LowerLeft = 2
    // gives cornerX 0 and cornerY 1.
    int cornerX = static_cast<int>(mStartCorner) % 2, cornerY = static_cast<int>(mStartCorner) / 2;
    int perLine, usedX, usedY;
    if (mStartAxis == Axis::Horizontal) {
        perLine = columns;
        // Only occupied cells count towards the aligned block. With 5 children, 3 columns and room
        // for 4 rows, usedX is 3 and usedY is 2, so the empty rows do not shift the alignment.
        usedX = std::clamp(columns, 1, n);
        usedY = std::clamp(rows, 1, CeilDiv(n, perLine));
    } else {
        perLine = rows;
        usedY = std::clamp(rows, 1, n);
        usedX = std::clamp(columns, 1, CeilDiv(n, perLine));
    }
    float required = axis == 0 ? usedX * mCellSize.x + (usedX - 1) * mSpacing.x
                               : usedY * mCellSize.y + (usedY - 1) * mSpacing.y;
    float start = StartOffset(axis, required);
    for (int i = 0; i < n; ++i) {
        int x, y;
        if (mStartAxis == Axis::Horizontal) {
            x = i % perLine;
            y = i / perLine;
        } else {
            x = i / perLine;
            y = i % perLine;
        }
        if (cornerX == 1) x = usedX - 1 - x;
        if (cornerY == 1) y = usedY - 1 - y;
        if (axis == 0)
            SetChildAlongAxis(*children[i], 0, start + (mCellSize.x + mSpacing.x) * x, mCellSize.x);
        else
            SetChildAlongAxis(*children[i], 1, start + (mCellSize.y + mSpacing.y) * y, mCellSize.y);
    }
}

}  // namespace Engine::UI
