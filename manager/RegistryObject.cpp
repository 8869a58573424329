// SpectroRegistry: the installed drivers and their per-model settings, read
// from the registry.
#include <plat/com_server.h>
#include <plat/registry.h>
#include <plat/resource.h>

#include <span>
#include <string>
#include <vector>

#include "ComSupport.h"
#include "ManagerResourceIds.h"
#include "Objects.h"
#include "InterceptSettings.h"
#include "TypeLibrary.h"
#include "hubrix/HubrixLib.h"
#include "hubrix/TVRegistry.h"

namespace hubrix {
namespace {

using namespace plat;

// Answers automation calls about installed models by reading the registry afresh each time:
// InstalledModels builds a vector of Model, Select narrows it by one flag, and the method turns
// what remains into a count, a comma-separated list or a single entry. The object keeps no state
// between calls, so a count and a later lookup by index can see different registry contents. The
// active driver and its path take another route, through CTVRegistry in Configured.
constexpr std::size_t kModelNameMax = 1023;
constexpr std::size_t kRegistryText = 513;  // CTVRegistry's buffer

// The defaults double as the answer for a model whose subkey can't be opened: no flags set and an
// id of -1.
struct Model {
  std::string name;
  bool profiled = false;
  bool intercepted = false;
  bool useTrigger = false;
  LONG calventoId = -1;  // -1 when the value is missing
};

// Only the first character decides: "1" and "10" count as set, "0", "01" and "true" do not. A
// value that is missing, empty or can't be read counts as not set.
bool FlagSet(const reg::Key& key, std::string_view value) {
  std::string text;
  return key.QueryString(value, text) == reg::kOk && !text.empty() && text[0] == '1';
}

// The installed models in the registry's order (subkeys of the base key).
std::vector<Model> InstalledModels() {
  std::vector<Model> models;
  reg::Key base;
  // If the base key can't be opened the result is an empty vector, so the callers report an empty
  // list or a count of 0 rather than an error.
  if (base.Open(reg::Root::LocalMachine, res::LoadString(&ThisModule(), IDS_SPECTRO_BASE_KEY),
                reg::kRead) != reg::kOk)
    return models;
  std::string name;
  // Any status other than kOk ends the loop, whether the subkeys have run out or the enumeration
  // failed; the models gathered so far are returned either way.
  for (std::uint32_t i = 0; base.EnumKey(i, name) == reg::kOk; ++i) {
    // A name of 1023 characters is kept and one of 1024 is passed over. The index still advances,
    // so the models after it are read as usual.
    if (name.size() > kModelNameMax) continue;
    Model m;
    m.name = name;
    reg::Key key;
    if (base.OpenSub(name, reg::kRead, key) == reg::kOk) {
      m.profiled = FlagSet(key, "Profiled");
      m.intercepted = FlagSet(key, "Intercepted");
      m.useTrigger = FlagSet(key, "UseTrigger");
      std::string id;
      // A decimal registry number, by the rule of every other; one that
      // is no number counts as missing.
      if (key.QueryString("CalventoID", id) == reg::kOk) m.calventoId = intercept::RegistryNumber(id).value_or(-1);
    }
    // Outside the test on OpenSub, so a model whose subkey can't be opened still appears among the
    // installed ones.
    models.push_back(std::move(m));
  }
  return models;
}

// Keeps the registry's order, which GetProfiledSpectro's index relies on. The models may be moved
// out because the vector being walked is a temporary that belongs to this loop alone.
template <class Pred>
std::vector<Model> Select(Pred pred) {
  std::vector<Model> out;
  for (auto& m : InstalledModels())
    if (pred(m)) out.push_back(std::move(m));
  return out;
}

std::vector<Model> Profiled() { return Select([](const Model& m) { return m.profiled; }); }
std::vector<Model> Intercepted() { return Select([](const Model& m) { return m.intercepted; }); }
std::vector<Model> UsingTrigger() { return Select([](const Model& m) { return m.useTrigger; }); }

template <class Fn>
std::string Join(const std::vector<Model>& models, Fn entry) {
  std::string out;
  for (const auto& m : models) {
    // A non-empty result stands for "not the first entry". That works because each entry begins
    // with a subkey's name, which is never empty.
    if (!out.empty()) out += ',';
    out += entry(m);
  }
  return out;
}

std::string Names(const std::vector<Model>& models) {
  return Join(models, [](const Model& m) { return m.name; });
}

class CSpectroRegistry final : public TypedDispatchObject<CSpectroRegistry, ISpectroRegistry> {
 public:
  static std::span<const TypedEntry<CSpectroRegistry>> TypeTable() {
    using C = CSpectroRegistry;
    static constexpr TypedEntry<C> kTable[] = {
        typed::Method<&C::GetActiveDriver>("GetActiveDriver", 1),
        typed::Method<&C::GetDriverPath>("GetDriverPath", 2),
        typed::Method<&C::GetInstalledSpectros>("GetInstalledSpectros", 3),
        typed::Method<&C::GetProfiledSpectros>("GetProfiledSpectros", 4),
        typed::Method<&C::GetProfiledSpectrosCount>("GetProfiledSpectrosCount", 5),
        typed::Method<&C::GetProfiledSpectro>("GetProfiledSpectro", 6),
        typed::Method<&C::GetInterceptedSpectrosCount>("GetInterceptedSpectrosCount", 7),
        typed::Method<&C::GetInterceptedSpectros>("GetInterceptedSpectros", 8),
        typed::Method<&C::GetUseTriggerSpectros>("GetUseTriggerSpectros", 9),
        typed::Method<&C::GetUseTriggerSpectrosCount>("GetUseTriggerSpectrosCount", 10),
    };
    return kTable;
  }

  // The first argument of Configured selects the item: 0 for the active driver, 1 for the driver's
  // path.
  HRESULT GetActiveDriver(BSTR* text, LONG* error) override { return Configured(0, text, error); }
  HRESULT GetDriverPath(BSTR* text, LONG* error) override { return Configured(1, text, error); }
  HRESULT GetInstalledSpectros(BSTR* text, LONG* error) override {
    return GuardedEntry([&]() -> HRESULT {
      SetText(text, Names(InstalledModels()));
      Put(error, 0);
      return S_OK;
    });
  }
  HRESULT GetProfiledSpectros(BSTR* text, LONG* error) override {
    return GuardedEntry([&]() -> HRESULT {
      // Names and ids alternate in one flat list: model A with id 7 and model B without an id give
      // "A,7,B,-1", so a reader must take the fields in pairs.
      SetText(text, Join(Profiled(), [](const Model& m) {
                return m.name + "," + std::to_string(m.calventoId);
              }));
      Put(error, 0);
      return S_OK;
    });
  }
  HRESULT GetProfiledSpectrosCount(LONG* count) override {
    return GuardedEntry([&]() -> HRESULT {
      Put(count, Profiled().size());
      return S_OK;
    });
  }
  HRESULT GetProfiledSpectro(LONG index, BSTR* text, LONG* id, LONG* error) override {
    return GuardedEntry([&]() -> HRESULT {
      // Name and id both come from this one reading, so they describe the same model even if the
      // registry changes meanwhile.
      const auto models = Profiled();
      // The index is zero-based and counts profiled models only: with three of them, 0 to 2 are
      // valid, while 3 or -1 sets error to 1 and returns E_FAIL without writing text or id.
      if (index < 0 || static_cast<std::size_t>(index) >= models.size()) {
        Put(error, 1);
        return E_FAIL;
      }
      SetText(text, models[static_cast<std::size_t>(index)].name);
      Put(id, models[static_cast<std::size_t>(index)].calventoId);
      Put(error, 0);
      return S_OK;
    });
  }
  HRESULT GetInterceptedSpectrosCount(LONG* count) override {
    return GuardedEntry([&]() -> HRESULT {
      Put(count, Intercepted().size());
      return S_OK;
    });
  }
  HRESULT GetInterceptedSpectros(BSTR* text) override {
    return GuardedEntry([&]() -> HRESULT {
      SetText(text, Names(Intercepted()));
      return S_OK;
    });
  }
  HRESULT GetUseTriggerSpectros(BSTR* text, LONG*) override {
    return GuardedEntry([&]() -> HRESULT {
      SetText(text, Names(UsingTrigger()));
      return S_OK;
    });
  }
  HRESULT GetUseTriggerSpectrosCount(LONG* count) override {
    return GuardedEntry([&]() -> HRESULT {
      Put(count, UsingTrigger().size());
      return S_OK;
    });
  }

 private:
  static HRESULT Configured(int item, BSTR* text, LONG* error) {
    // Zero-filled, so the text is an empty string if the call below writes nothing.
    char buffer[kRegistryText] = {};
    CTVRegistry().GetRegistryInfo(0, item, buffer);
    SetText(text, buffer);
    Put(error, 0);
    return S_OK;
  }
};

}  // namespace

HRESULT CreateSpectroRegistry(const IID& iid, void** object) {
  return com::CreateInstance<CSpectroRegistry>(iid, object);
}

std::vector<TypeMember> DescribeSpectroRegistry() { return DescribeMembers<CSpectroRegistry>(); }

}  // namespace hubrix
