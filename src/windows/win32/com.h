#pragma once
// Owners of COM references and of the strings and variants COM hands out:
// each gives back what it holds once, so every AddRef has its Release.

// First: it sets how windows.h is read.
#include "platform/win32/winapi.h"

#include <oaidl.h>
#include <oleauto.h>
#include <unknwn.h>
#include <wrl/client.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace pagimor::win32 {

// One reference to a COM object: mingw-w64's own owner. A raw pointer
// given to it gains a reference of its own. Its Attach takes one too, so
// it cannot take over a reference the caller holds: a new object of ours
// starts with none, and the owner made from it holds the first.
using Microsoft::WRL::ComPtr;

// A BSTR, freed with its owner.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text)
      : text_(::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()))) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { ::SysFreeString(text_); }

  [[nodiscard]] BSTR get() const { return text_; }
  // For a call that hands out a BSTR.
  [[nodiscard]] BSTR* put() {
    ::SysFreeString(std::exchange(text_, nullptr));
    return &text_;
  }
  // Its characters; a null BSTR is the empty text.
  [[nodiscard]] std::u16string Text() const { return Text(text_); }
  [[nodiscard]] static std::u16string Text(BSTR text) {
    if (text == nullptr) return {};
    return {reinterpret_cast<const char16_t*>(text), ::SysStringLen(text)};
  }

 private:
  BSTR text_ = nullptr;
};

// A VARIANT, cleared with its owner; it starts empty (VT_EMPTY), which is
// how an optional argument that is not given is passed.
class Variant {
 public:
  Variant() { ::VariantInit(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { ::VariantClear(&value_); }

  [[nodiscard]] VARIANT* get() { return &value_; }
  [[nodiscard]] const VARIANT* get() const { return &value_; }

 private:
  VARIANT value_;
};

}  // namespace pagimor::win32
