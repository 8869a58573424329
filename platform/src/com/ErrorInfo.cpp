// Per-thread error objects and the error raised for a failed call.
#include "SimpleObject.h"
#include "plat/com.h"

namespace plat {
namespace {

class ErrorObject final : public com_detail::SimpleObject<ErrorObject, IErrorInfo> {
 public:
  ErrorObject(REFGUID guid, std::string_view source, std::string_view description)
      : guid_(guid), source_(source), description_(description) {}
  HRESULT GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    *guid = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return Text(source_, source); }
  HRESULT GetDescription(BSTR* description) override { return Text(description_, description); }
  HRESULT GetHelpFile(BSTR* helpFile) override { return Text({}, helpFile); }
  HRESULT GetHelpContext(DWORD* helpContext) override {
    if (!helpContext) return E_INVALIDARG;
    *helpContext = 0;
    return S_OK;
  }

 private:
  static HRESULT Text(std::string_view text, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = BstrFromAnsi(text);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  GUID guid_;
  std::string source_;
  std::string description_;
};

// The thread's error object, released when the thread ends.
struct ThreadError {
  IErrorInfo* info = nullptr;
  ~ThreadError() {
    if (info) info->Release();
  }
};
thread_local ThreadError t_error;

std::string TextOf(IErrorInfo* info, HRESULT (IErrorInfo::*get)(BSTR*)) {
  BSTR text = nullptr;
  if (FAILED((info->*get)(&text))) return {};
  std::string s = BstrToAnsi(text);
  SysFreeString(text);
  return s;
}

}  // namespace

HRESULT SetErrorInfo(DWORD, IErrorInfo* info) {
  if (info) info->AddRef();
  IErrorInfo* old = t_error.info;
  t_error.info = info;
  if (old) old->Release();
  return S_OK;
}

HRESULT GetErrorInfo(DWORD, IErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = t_error.info;
  t_error.info = nullptr;
  return *info ? S_OK : S_FALSE;
}

HRESULT ReportError(REFGUID guid, std::string_view source, std::string_view description,
                    HRESULT hr) {
  auto* obj = new ErrorObject(guid, source, description);
  obj->AddRef();
  SetErrorInfo(0, obj);
  obj->Release();
  return hr;
}

ComError::ComError(HRESULT hr, std::string description, std::string source)
    : std::runtime_error(description.empty() ? StatusMessage(hr) : description),
      hr_(hr),
      description_(std::move(description)),
      source_(std::move(source)) {}

HRESULT ThrowIfFailed(HRESULT hr) {
  if (SUCCEEDED(hr)) return hr;
  IErrorInfo* info = nullptr;
  std::string description, source;
  if (GetErrorInfo(0, &info) == S_OK && info) {
    description = TextOf(info, &IErrorInfo::GetDescription);
    source = TextOf(info, &IErrorInfo::GetSource);
    info->Release();
  }
  throw ComError(hr, std::move(description), std::move(source));
}

}  // namespace plat
