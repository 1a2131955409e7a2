// Placeholder until the GTK window lands.
#include "kit/backend.h"

namespace kit {
namespace {
// Stands in for a window that cannot be opened: Open fails with a reason, and the other calls
// return at once with an empty or cancelled answer, except WaitForever, which spins and never
// returns.
class PendingBackend : public Backend {
 public:
  // The reason is stored without a null check, so the caller must pass a string.
  bool Open(const std::u16string&, std::string* error) override {
    *error = "the GTK window is not built yet";
    return false;
  }
  HWND Handle() override { return nullptr; }
  std::u16string Title() override { return {}; }
  bool InputBox(const InputRequest&, std::u16string*) override { return false; }
  MessageAnswer MessageBox(const std::u16string&, const std::u16string&, MessageButtons, bool) override {
    return MessageAnswer::Cancel;
  }
  bool ChooseFile(const FileRequest&, std::u16string*) override { return false; }
  [[noreturn]] void WaitForever() override {
    for (;;) {
    }
  }
};
}  // namespace
std::unique_ptr<Backend> CreateBackend() { return std::make_unique<PendingBackend>(); }
}  // namespace kit
