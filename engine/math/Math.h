#pragma once
// The engine's value types in one include.
#include "engine/math/Color.h"
#include "engine/math/Mathf.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector.h"
