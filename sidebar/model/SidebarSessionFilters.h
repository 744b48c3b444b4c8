#pragma once

// What a selected sidebar row lets through: the session filter of each
// row, and of a selection (any of its rows' filters).

#include "sessions/SessionFiltering.h"

#include <memory>
#include <vector>

namespace vardun {

class SidebarItem;
class SidebarLibrary;

// None for a custom filter the library does not have, and for a leaf host
// whose root host row is selected too (the root's filter covers it).
std::shared_ptr<const SessionFiltering> sidebarSessionFilter(const SidebarItem& item, const SidebarLibrary& library,
                                                             bool isParentSelected);

} // namespace vardun
