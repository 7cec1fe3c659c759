#pragma once
// Children in a grid of equal cells, filled row by row (or column by column) from a start corner; the
// whole block is aligned within the padded rectangle.
#include "engine/ui/LayoutGroup.h"

namespace Engine::UI {

class GridLayoutGroup : public LayoutGroup {
public:
    QZ_COMPONENT(GridLayoutGroup, "GridLayoutGroup")
    GridLayoutGroup() = default;
    GridLayoutGroup(const GridLayoutGroup&) = default;

    enum class Corner { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
    enum class Axis { Horizontal = 0, Vertical = 1 };
    enum class Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };

    Corner startCorner() const { return mStartCorner; }
    void SetStartCorner(Corner c) { mStartCorner = c; }
    // Horizontal fills rows first.
    Axis startAxis() const { return mStartAxis; }
    void SetStartAxis(Axis a) { mStartAxis = a; }
    Vector2 cellSize() const { return mCellSize; }
    void SetCellSize(Vector2 s) { mCellSize = s; }
    Vector2 spacing() const { return mSpacing; }
    void SetSpacing(Vector2 s) { mSpacing = s; }
    // Flexible fits as many columns as the width allows.
    Constraint constraint() const { return mConstraint; }
    void SetConstraint(Constraint c) { mConstraint = c; }
    // At least 1.
    int constraintCount() const { return mConstraintCount; }
    void SetConstraintCount(int n) { mConstraintCount = n < 1 ? 1 : n; }

    void SetLayoutHorizontal() override { SetCells(0); }
    void SetLayoutVertical() override { SetCells(1); }

protected:
    float TotalMin(int axis) const override;
    float TotalPreferred(int axis) const override;
    float TotalFlexible(int) const override { return 0; }

private:
    // Columns and rows the current width and height hold.
    void CellCounts(int childCount, int& columns, int& rows) const;
    void SetCells(int axis);

    Corner mStartCorner = Corner::UpperLeft;
    Axis mStartAxis = Axis::Horizontal;
    Vector2 mCellSize{100, 100};
    Vector2 mSpacing;
    Constraint mConstraint = Constraint::Flexible;
    int mConstraintCount = 2;
};

}  // namespace Engine::UI
