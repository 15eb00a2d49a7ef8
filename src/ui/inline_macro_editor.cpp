// Gives the interface a source file, so its signal gets its meta-object code.
#include "ui/inline_macro_editor.h"
