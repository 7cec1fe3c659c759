#include "util/AStar.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "engine/core/HostLimits.h"
#include "engine/core/Random.h"
#include "engine/lua/LuaBindings.h"
#include "engine/types/TypeRegistry.h"

namespace Quarzel {

namespace {

// Larger than the distance between two cells of a grid the constructor accepts, so the first open
// neighbour beats it.
constexpr int32_t kFar = std::numeric_limits<int32_t>::max();

// |ax - bx| + |ay - by| in 64 bits, the largest int32 when it is larger: points a script places near
// +-2^31 would overflow the sum (and std::abs of the smallest int32).
int32_t ManhattanDistance(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const int64_t d = std::llabs(int64_t{ax} - bx) + std::llabs(int64_t{ay} - by);
    return static_cast<int32_t>(std::min<int64_t>(d, kFar));
}

// Returns one piece more than there are separators: "1,0," gives "1", "0" and "". Empty input
// gives one empty piece, so callers may read element 0 unchecked. The pieces are views into s and
// must not outlive its text.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t from = 0;
    for (;;) {
        size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return out;
        from = at + 1;
    }
}

// A decimal integer with optional blanks around it (a carriage return included), as map files are written.
int32_t ParseSize(std::string_view piece, const char* what) {
    const char* ws = " \t\r\n";
    size_t b = piece.find_first_not_of(ws), e = piece.find_last_not_of(ws);
    // Blank-only text becomes an empty view here and is refused below. from_chars accepts no
    // leading plus, hence its removal: " +12\r" is read as 12.
    std::string_view t = b == std::string_view::npos ? std::string_view() : piece.substr(b, e - b + 1);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    int32_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars stops at the first character it cannot use, so the end pointer is compared too;
    // otherwise "12a" would pass as 12.
    if (t.empty() || ec != std::errc() || p != t.data() + t.size())
        throw Engine::Error("AStar: line 1: " + std::string(what) + " '" + std::string(piece) + "' is not a whole number");
    if (v < 0) throw Engine::Error("AStar: line 1: " + std::string(what) + " " + std::to_string(v) + " is negative");
    return v;
}

}  // namespace

int32_t AStarPoint::Distance(const AStarPoint& a) const {
    if (closed) return kFar;
    return ManhattanDistance(a.x, a.y, x, y);
}

int32_t AStarPoint::Distance(const Ref<AStarPoint>& a) const {
    // Tested before the null check, so a closed cell answers kFar even for a null argument.
    if (closed) return kFar;
    if (!a) throw Engine::Error("AStarPoint:Distance: the cell is null");
    return Distance(*a);
}

// shared_from_this needs the cell to be owned by a shared_ptr already, so a cell on the stack
// cannot be used here.
Ref<AStarPoint> AStarPoint::Finded() {
    closed = true;
    return Ref<AStarPoint>(std::static_pointer_cast<AStarPoint>(shared_from_this()));
}

std::string AStarPoint::ToString() const { return std::to_string(x) + ", " + std::to_string(y); }

AStar::AStar(std::string_view mapdata) {
    std::vector<std::string_view> lines = Split(mapdata, '\n');
    // Text files end with a line feed: the empty line after it is not a row.
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    std::vector<std::string_view> head = Split(lines[0], ',');
    if (head.size() < 2) throw Engine::Error("AStar: line 1 must hold the two sizes \"rows,columns\"");
    SizeX = ParseSize(head[0], "the row count");
    SizeY = ParseSize(head[1], "the column count");
    // Each cell of the grid may come to hold a cell object (holes are made when the walk looks at them).
    constexpr uint64_t kBytesPerCell = sizeof(std::shared_ptr<AStarPoint>) + 1 + sizeof(AStarPoint) + 32;
    Engine::HostLimits::RequireScriptSized(static_cast<uint64_t>(SizeX) * static_cast<uint64_t>(SizeY) * kBytesPerCell,
                                           "AStar: line 1: the grid of " + std::to_string(SizeX) + " x " +
                                               std::to_string(SizeY) + " cells");
    maps.resize(static_cast<size_t>(SizeX) * static_cast<size_t>(SizeY));
    for (size_t k = 1; k < lines.size(); ++k) {
        const int32_t row = static_cast<int32_t>(k - 1);
        if (row >= SizeX)
            throw Engine::Error("AStar: line " + std::to_string(k + 1) + ": more rows than the " + std::to_string(SizeX) +
                                " declared");
        std::vector<std::string_view> pieces = Split(lines[k], ',');
        if (pieces.size() > static_cast<size_t>(SizeY))
            throw Engine::Error("AStar: line " + std::to_string(k + 1) + ": " + std::to_string(pieces.size()) +
                                " cells, more than the " + std::to_string(SizeY) + " declared");
        for (size_t j = 0; j < pieces.size(); ++j) {
            auto cell = std::make_shared<AStarPoint>(row, static_cast<int32_t>(j));
            cell->canRun = pieces[j] == "1";
            Cell(row, static_cast<int32_t>(j)) = cell;
            if (cell->canRun) canRun.emplace_back(cell);
        }
    }
}

void AStar::SetMapWidthAndHeigth(int32_t _w, int32_t _h) {
    width = _w;
    heigth = _h;
    // x is the row, so the width is divided among SizeX rows. With width 100 and 10 rows, CellW is
    // 10 and offset.x is -50 + 5 = -45, which puts the centres of rows 0 and 9 at -45 and 45.
    CellW = static_cast<float>(_w) / static_cast<float>(SizeX);
    CellH = static_cast<float>(_h) / static_cast<float>(SizeY);
    offset = Engine::Vector3(-static_cast<float>(_w) * 0.5f + CellW * 0.5f, -static_cast<float>(_h) * 0.5f + CellH * 0.5f, 0);
}

Engine::Vector3 AStar::GetPosition(const Ref<AStarPoint>& _point) const {
    if (!_point) throw Engine::Error("AStar:GetPosition: the cell is null");
    return {CellW * static_cast<float>(_point->x) + offset.x, CellH * static_cast<float>(_point->y) + offset.y, 0};
}

// Draws from the list the constructor filled; cells that GetPoint creates later are not added to
// it.
Ref<AStarPoint> AStar::RandomCanRun() const {
    if (canRun.empty()) throw Engine::Error("AStar:RandomCanRun: the map has no walkable cell");
    return canRun[static_cast<size_t>(Engine::Random::Range(0, static_cast<int>(canRun.size())))];
}

bool AStar::CanMove(int32_t _x, int32_t _y) const {
    if (_x < 0 || _x >= SizeX || _y < 0 || _y >= SizeY) return false;
    const auto& cell = Cell(_x, _y);
    // A hole throws here instead of being created, since this method is const. Once GetPoint has
    // filled it, the same call returns true.
    if (!cell)
        throw Engine::Error("AStar:CanMove: the map text has no cell at (" + std::to_string(_x) + ", " +
                            std::to_string(_y) + ")");
    return cell->canRun;
}

AStarPoint* AStar::GetPoint(int32_t _x, int32_t _y) {
    if (_x < 0 || _x >= SizeX || _y < 0 || _y >= SizeY) return nullptr;
    // Bound by reference so that the new cell is stored in maps. The returned raw pointer is owned
    // by that slot.
    auto& cell = Cell(_x, _y);
    if (!cell) cell = std::make_shared<AStarPoint>(_x, _y);
    return cell.get();
}

std::vector<Ref<AStarPoint>> AStar::FindPath(const Ref<AStarPoint>& _start, const Ref<AStarPoint>& _end) {
    if (!_start) throw Engine::Error("AStar:FindPath: the start cell is null");
    if (!_end) throw Engine::Error("AStar:FindPath: the end cell is null");
    // The walk runs on a byte per cell instead of hopping between the cell objects; the cells it closed
    // are marked closed afterwards, so what scripts see is the same as stepping through the objects.
    enum : uint8_t { kBlocked = 0, kOpen, kMissing, kClosed };
    // One pass in memory order: clear every cell's flag and take its state.
    const size_t count = maps.size();
    mState.resize(count);
    for (size_t i = 0; i < count; ++i) {
        AStarPoint* cell = maps[i].get();
        if (!cell) {
            mState[i] = kMissing;
            continue;
        }
        cell->closed = false;
        mState[i] = cell->canRun ? kOpen : kBlocked;
    }
    auto state = [this](int64_t i, int32_t x, int32_t y) -> uint8_t& {
        uint8_t& st = mState[static_cast<size_t>(i)];
        if (st == kMissing) {
            GetPoint(x, y);  // a hole becomes a walkable cell once the walk looks at it
            st = kOpen;
        }
        return st;
    };
    const int32_t tx = _end->x, ty = _end->y;
    auto index = [this](int32_t x, int32_t y) { return static_cast<int64_t>(x) * SizeY + y; };
    // The start may be a cell of its own, not the grid's: then it is closed, and the grid's cell at its
    // coordinates stays open. -1 stands for it in the path.
    AStarPoint* start = _start.Get();
    const bool inside = start->x >= 0 && start->x < SizeX && start->y >= 0 && start->y < SizeY;
    const int64_t startIndex = inside && maps[static_cast<size_t>(index(start->x, start->y))].get() == start
                                   ? index(start->x, start->y)
                                   : -1;
    start->closed = true;
    if (startIndex >= 0) mState[static_cast<size_t>(startIndex)] = kClosed;
    std::vector<int64_t> path{startIndex}, closed;
    int32_t cx = start->x, cy = start->y;
    const int32_t dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
    while (cx != tx || cy != ty) {
        int64_t best = -1;
        int32_t bestDistance = kFar, bx = 0, by = 0;
        for (int k = 0; k < 4; ++k) {
            const int32_t nx = cx + dx[k], ny = cy + dy[k];
            if (nx < 0 || nx >= SizeX || ny < 0 || ny >= SizeY) continue;
            const int64_t i = index(nx, ny);
            if (state(i, nx, ny) != kOpen) continue;  // blocked, or closed (its distance counts as the largest)
            const int32_t d = ManhattanDistance(tx, ty, nx, ny);
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
                bx = nx;
                by = ny;
            }
        }
        if (best >= 0) {
            mState[static_cast<size_t>(best)] = kClosed;
            closed.push_back(best);
            path.push_back(best);
            cx = bx;
            cy = by;
        } else {
            path.pop_back();
            if (path.empty()) break;
            const int64_t back = path.back();
            if (back < 0) {
                cx = start->x;
                cy = start->y;
            } else {
                cx = static_cast<int32_t>(back / SizeY);
                cy = static_cast<int32_t>(back % SizeY);
            }
        }
    }
    for (int64_t i : closed) maps[static_cast<size_t>(i)]->closed = true;
    std::vector<Ref<AStarPoint>> out;
    out.reserve(path.size());
    for (int64_t i : path)
        out.emplace_back(i < 0 ? _start : Ref<AStarPoint>(maps[static_cast<size_t>(i)]));
    return out;
}

void AStarPoint::Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    using P = AStarPoint;
    r.Class<AStarPoint>("AStarPoint")
        .Base("Object")
        .Constructor()
        .Field("x", &P::x)
        .Field("y", &P::y)
        .Field("canRun", &P::canRun)
        .Field("closed", &P::closed)
        .Method("IsEqual", &P::IsEqual)
        .Method("Distance", static_cast<int32_t (P::*)(const Ref<P>&) const>(&P::Distance))
        .Method("Finded", &P::Finded)
        .Method("ToString", &P::ToString);
    b.Class<AStarPoint>("AStarPoint")
        .Constructor([] { return std::make_shared<AStarPoint>(); })
        .Constructor([](int32_t x, int32_t y) { return std::make_shared<AStarPoint>(x, y); })
        .Field("x", &P::x)
        .Field("y", &P::y)
        .Field("canRun", &P::canRun)
        .Field("closed", &P::closed);
}

void AStar::Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    r.Class<AStar>("AStar")
        .Base("Object")
        .Method("SetMapWidthAndHeigth", &AStar::SetMapWidthAndHeigth)
        .Method("GetPosition", &AStar::GetPosition)
        .Method("RandomCanRun", &AStar::RandomCanRun)
        .Method("CanMove", &AStar::CanMove)
        .Method("FindPath", &AStar::FindPath);
    b.Class<AStar>("AStar").Constructor([](std::string mapdata) { return std::make_shared<AStar>(mapdata); });
}

}  // namespace Quarzel
