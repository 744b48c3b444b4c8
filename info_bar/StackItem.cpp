#include "info_bar/StackItem.h"

// The meta-object code of the section base is made for this file.

#include "moc_StackItem.cpp"
