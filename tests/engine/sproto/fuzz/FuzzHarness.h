#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One fuzz input through sproto.core. The first byte picks what the rest is:
//   0 a message of the reference type M       1 a packed stream
//   2 a binary schema                         3 a schema (2-byte length first), a type index, a message
//   4 a message of the recursive type R
// Errors the core raises are the expected outcome for most inputs. False means an invariant broke (what
// decode accepts must re-encode and decode again; unpack(pack(x)) == x); `failure` then says which.
bool SprotoFuzzOne(const uint8_t* data, size_t size, std::string* failure);
