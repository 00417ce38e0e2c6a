// The attribute values of the demonstration network, shared by the stand-in groups that
// answer with them (defined in elements.cpp).
#pragma once

namespace standin::elements {
// The value of attribute `a` (a demo::Attr) of element `num` (1-based) of a type.
float value(int typelt, int num, int a) noexcept;
} // namespace standin::elements
