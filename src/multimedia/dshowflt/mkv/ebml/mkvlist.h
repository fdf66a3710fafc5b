// The lists of parsed records: ordered (file order) and owning. Records never move once
// appended, so outputs may keep pointers to them for as long as the file root lives.
#pragma once

#include <list>

template <class T>
using CMkvList = std::list<T>;
