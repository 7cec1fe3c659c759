#pragma once
// A grid of walkable and blocked cells read from a small text map, cells mapped onto a rectangle centred on
// the origin, and a path finder over 4-connected steps.
//
// The search is a greedy depth-first walk with backtracking: each step goes to the open walkable neighbour
// nearest the target (Manhattan distance), and dead ends are stepped back from one at a time. It finds a
// path whenever one exists, not necessarily the shortest, and visits each cell at most once.
//
// Map text: line 1 "SizeX,SizeY"; then one line per row x with SizeY cells separated by ","; a cell is
// walkable exactly when its text is "1". Lines end with a line feed; one final empty line is ignored.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"
#include "engine/math/Math.h"

namespace Engine {
class TypeRegistry;
class LuaBindings;
}  // namespace Engine

namespace Quarzel {

using Engine::Ref;

// One grid cell: x is the row, y the column.
class AStarPoint : public Engine::Object {
public:
    QZ_TYPE_NAME("AStarPoint")
    AStarPoint() = default;
    AStarPoint(int32_t _x, int32_t _y) : x(_x), y(_y), canRun(true) {}

    // True when a is a cell with the same coordinates.
    bool IsEqual(const Ref<AStarPoint>& a) const { return a && a->x == x && a->y == y; }
    // The Manhattan distance to a; the largest int32 when this cell is already closed.
    int32_t Distance(const AStarPoint& a) const;
    int32_t Distance(const Ref<AStarPoint>& a) const;
    // Closes the cell and returns it.
    Ref<AStarPoint> Finded();
    // "x, y".
    std::string ToString() const;

    int32_t x = 0;
    int32_t y = 0;
    bool canRun = false;
    bool closed = false;

    static void Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b);
};

class AStar : public Engine::Object {
public:
    QZ_TYPE_NAME("AStar")
    // Parses the map text; throws Engine::Error naming the line on malformed text.
    explicit AStar(std::string_view mapdata);

    void SetMapWidthAndHeigth(int32_t _w, int32_t _h);
    // The centre of the cell in the world rectangle (origin before SetMapWidthAndHeigth).
    Engine::Vector3 GetPosition(const Ref<AStarPoint>& _point) const;
    // A walkable cell chosen uniformly; throws when there is none.
    Ref<AStarPoint> RandomCanRun() const;
    bool CanMove(int32_t _x, int32_t _y) const;
    // _start to _end inclusive, each a 4-neighbour of the one before; empty when _end cannot be reached.
    std::vector<Ref<AStarPoint>> FindPath(const Ref<AStarPoint>& _start, const Ref<AStarPoint>& _end);

    int32_t SizeX = 0, SizeY = 0;
    int32_t width = 0, heigth = 0;
    float CellW = 0, CellH = 0;
    Engine::Vector3 offset;
    std::vector<Ref<AStarPoint>> canRun;

    // The cell at (x, y), or null outside the grid; a missing cell inside is created walkable.
    AStarPoint* GetPoint(int32_t _x, int32_t _y);

    static void Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b);

private:
    std::shared_ptr<AStarPoint>& Cell(int32_t _x, int32_t _y) {
        return maps[static_cast<size_t>(_x) * static_cast<size_t>(SizeY) + static_cast<size_t>(_y)];
    }
    const std::shared_ptr<AStarPoint>& Cell(int32_t _x, int32_t _y) const {
        return maps[static_cast<size_t>(_x) * static_cast<size_t>(SizeY) + static_cast<size_t>(_y)];
    }

    // SizeX x SizeY, row by row; entries stay empty where the map text had no cell.
    std::vector<std::shared_ptr<AStarPoint>> maps;
    // The search's working copy of the cells: blocked, open, missing or closed.
    std::vector<uint8_t> mState;
};

}  // namespace Quarzel
