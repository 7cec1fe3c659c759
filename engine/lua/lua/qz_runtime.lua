-- The runtime's base script: the value types the host exchanges with scripts, class helpers and the wait
-- helpers. The host runs it once per state, through the file reader, before any game script.
require "qz_class"
require "qz_valuetype"
require "qz_vector2"
require "qz_vector3"
require "qz_vector4"
require "qz_quaternion"
require "qz_color"
require "qz_rect"
require "qz_wait"

-- nil, or an engine object that has been destroyed (== nil cannot tell the latter in Lua 5.1).
IsNull = Engine.IsNull
