// The attribute values of the demonstration network, shared by the stand-in groups that
// answer with them (defined in elements.cpp).
#pragma once

#include <string>

namespace standin::elements {
// The index of an attribute keyword, or 0 when the network has no such attribute.
int attr_of(const std::string& keyword);
// The value of attribute `a` of element `num` (1-based) of a type.
float value(int typelt, int num, int a);
} // namespace standin::elements
