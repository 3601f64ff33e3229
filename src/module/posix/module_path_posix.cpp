/*
 * Returns the file path of the executable or shared object containing this function, looked up by
 * its own address.
 */
#include "module/module_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

namespace zelto {

std::string ModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr) {
    return std::string();
  }
  char resolved[PATH_MAX];
  // If realpath fails, the loader's unresolved name is returned instead.
  if (realpath(info.dli_fname, resolved) != nullptr) return resolved;
  return info.dli_fname;
}

}  // namespace zelto
