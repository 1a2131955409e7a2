// SPDX-License-Identifier: MIT
#include "kit/display/backend.h"

namespace kit {

Backend& CurrentBackend() {
  static std::unique_ptr<Backend> backend = CreateBackend();
  return *backend;
}

}  // namespace kit
