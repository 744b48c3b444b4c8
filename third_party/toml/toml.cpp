// The one place toml++'s parser and writer are compiled.
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
