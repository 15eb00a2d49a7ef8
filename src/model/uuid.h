#pragma once

#include <string>

namespace qs::model {

// A random version-4 UUID in its 36-character lower-case text form. Macro and profile ids.
std::string new_uuid4();

} // namespace qs::model
