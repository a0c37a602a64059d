// IDirectPlay8Address: a provider GUID and named components.
#include "internal.h"

namespace dplay8 {

// The copy gets its own component map, so later changes to either address do not reach the other.
// It starts with the one reference that each new object has, and that reference passes to the
// caller, who must Release it.
STDMETHODIMP AddressImpl::Duplicate(PDIRECTPLAY8ADDRESS* out) {
  if (!out) return E_POINTER;
  auto* copy = new AddressImpl;
  copy->hasSP = hasSP;
  copy->sp = sp;
  copy->components = components;
  *out = copy;
  return S_OK;
}

STDMETHODIMP AddressImpl::Clear() {
  hasSP = false;
  // IsEqual compares sp even when hasSP is false, so the old GUID has to go too. Otherwise a
  // cleared address would differ from a new one.
  sp = GUID{};
  components.clear();
  return S_OK;
}

STDMETHODIMP AddressImpl::IsEqual(PDIRECTPLAY8ADDRESS other) {
  auto* o = dynamic_cast<AddressImpl*>(other);
  if (!o) return E_POINTER;
  // Equal sizes are settled before the loop, because the loop tests only its own map for the end
  // and would run b past the end of a shorter one. Both maps iterate in key order, so the order in
  // which components were added does not matter.
  bool same = hasSP == o->hasSP && sp == o->sp && components.size() == o->components.size();
  for (auto a = components.begin(), b = o->components.begin(); same && a != components.end(); ++a, ++b)
    same = a->first == b->first && a->second.type == b->second.type && a->second.data == b->second.data;
  // Both results are success codes, so a caller has to compare the value itself; SUCCEEDED is true
  // for either.
  return same ? DPNSUCCESS_EQUAL : DPNSUCCESS_NOTEQUAL;
}

STDMETHODIMP AddressImpl::GetSP(GUID* out) {
  if (!out) return E_POINTER;
  if (!hasSP) return DPNERR_DOESNOTEXIST;
  *out = sp;
  return S_OK;
}

STDMETHODIMP AddressImpl::SetSP(const GUID* const g) {
  if (!g) return E_POINTER;
  sp = *g;
  hasSP = true;
  return S_OK;
}

STDMETHODIMP AddressImpl::GetNumComponents(DWORD* n) {
  if (!n) return E_POINTER;
  *n = static_cast<DWORD>(components.size());
  return S_OK;
}

// The type is written before the size check, so a first call with a null buffer learns both type
// and size. For a port component, a buffer size of 2 gives DPNERR_BUFFERTOOSMALL and sets the size
// to 4.
STDMETHODIMP AddressImpl::GetComponentByName(const WCHAR* const name, void* buffer, DWORD* size, DWORD* type) {
  if (!name || !size || !type) return E_POINTER;
  auto it = components.find(name);
  if (it == components.end()) return DPNERR_DOESNOTEXIST;
  const Component& c = it->second;
  *type = c.type;
  DWORD need = static_cast<DWORD>(c.data.size());
  if (!buffer || *size < need) {
    *size = need;
    return DPNERR_BUFFERTOOSMALL;
  }
  std::memcpy(buffer, c.data.data(), need);
  *size = need;
  return S_OK;
}

// Checks the data against its type before anything is stored, so a refused component leaves the
// address as it was. ReadAddress relies on these checks: it reads strings up to their terminator
// and copies a DWORD without testing the size again.
STDMETHODIMP AddressImpl::AddComponent(const WCHAR* const name, const void* const data, const DWORD size,
                                       const DWORD type) {
  if (!name || (!data && size)) return E_POINTER;
  Component c;
  c.type = type;
  const auto* bytes = static_cast<const uint8_t*>(data);
  switch (type) {
    case DPNA_DATATYPE_STRING: {
      // The terminator must lie within the given size.
      if (size < sizeof(WCHAR) || size % sizeof(WCHAR)) return DPNERR_INVALIDPARAM;
      const auto* w = static_cast<const WCHAR*>(data);
      if (w[size / sizeof(WCHAR) - 1] != 0) return DPNERR_INVALIDSTRING;
      break;
    }
    case DPNA_DATATYPE_STRING_ANSI:
      if (size < 1 || bytes[size - 1] != 0) return DPNERR_INVALIDSTRING;
      break;
    case DPNA_DATATYPE_DWORD:
      if (size != sizeof(DWORD)) return DPNERR_INVALIDPARAM;
      break;
    case DPNA_DATATYPE_GUID:
      if (size != sizeof(GUID)) return DPNERR_INVALIDPARAM;
      break;
    case DPNA_DATATYPE_BINARY:
      break;
    default:
      return DPNERR_INVALIDPARAM;
  }
  c.data.assign(bytes, bytes + size);
  // A component of the same name is replaced, type and data together.
  components[name] = std::move(c);
  return S_OK;
}

// CreateObject drops the first reference after QueryInterface has added the caller's, so an
// unsupported riid destroys the object again.
HRESULT CreateAddress(REFIID riid, void** ppv) { return CreateObject<AddressImpl>(riid, ppv); }

// Each sequence becomes one wchar_t: the bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9 and advance by
// two. After a bad lead byte the loop advances by one, so the bytes behind it are examined afresh.
std::wstring Widen(const std::string& s) {
  // UTF-8; a byte that starts no valid sequence stands for itself.
  std::wstring r;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = p[i];
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Bytes from 0xF8 up fail the first test above and come out as 2, although they start no
    // sequence.
    if (c >= 0xF8) extra = 0;
    uint32_t u = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    bool valid = extra > 0 && i + extra < n;
    for (int k = 1; valid && k <= extra; ++k) {
      if (i + k >= n || (p[i + k] & 0xC0) != 0x80) valid = false;
      else u = (u << 6) | (p[i + k] & 0x3F);
    }
    if (extra > 0 && valid && u <= 0x10FFFF) {
      r.push_back(static_cast<wchar_t>(u));
      i += extra + 1;
    } else {
      r.push_back(static_cast<wchar_t>(c));
      ++i;
    }
  }
  return r;
}

// Takes each wchar_t as a whole code point, so 0xE9 becomes C3 A9 again. A byte that Widen let
// stand for itself does not come back alone: 0xFF returns as C3 BF.
std::string Narrow(const std::wstring& s) {
  std::string r;
  for (wchar_t c : s) {
    // UTF-8, so that names survive whatever the locale is.
    uint32_t u = static_cast<uint32_t>(c);
    if (u < 0x80) {
      r.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      r.push_back(static_cast<char>(0xC0 | (u >> 6)));
      r.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
      r.push_back(static_cast<char>(0xE0 | (u >> 12)));
      r.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      r.push_back(static_cast<char>(0xF0 | (u >> 18)));
      r.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return r;
}

// The caller owns the returned reference. The host's size counts the terminator, without which
// AddComponent would refuse the string.
IDirectPlay8Address* MakeAddress(const std::string& host, uint16_t port) {
  auto* a = new AddressImpl;
  a->SetSP(&CLSID_DP8SP_TCPIP);
  if (!host.empty()) {
    std::wstring w = Widen(host);
    a->AddComponent(DPNA_KEY_HOSTNAME, w.c_str(), static_cast<DWORD>((w.size() + 1) * sizeof(WCHAR)),
                    DPNA_DATATYPE_STRING);
  }
  if (port) {
    DWORD p = port;
    a->AddComponent(DPNA_KEY_PORT, &p, sizeof(p), DPNA_DATATYPE_DWORD);
  }
  return a;
}

void ReadAddress(IDirectPlay8Address* addr, std::string& host, uint16_t& port) {
  // Both results are reset first, so a null address or one of another implementation reads as no
  // host and port 0.
  host.clear();
  port = 0;
  auto* a = dynamic_cast<AddressImpl*>(addr);
  if (!a) return;
  auto h = a->components.find(DPNA_KEY_HOSTNAME);
  if (h != a->components.end()) {
    const Component& c = h->second;
    if (c.type == DPNA_DATATYPE_STRING) {
      std::wstring w(reinterpret_cast<const WCHAR*>(c.data.data()));
      host = Narrow(w);
    } else if (c.type == DPNA_DATATYPE_STRING_ANSI) {
      host = reinterpret_cast<const char*>(c.data.data());
    }
  }
  auto p = a->components.find(DPNA_KEY_PORT);
  if (p != a->components.end() && p->second.type == DPNA_DATATYPE_DWORD) {
    DWORD v;
    std::memcpy(&v, p->second.data.data(), sizeof(v));
    // A larger value leaves the port at 0, which callers treat as not given.
    if (v <= 0xFFFF) port = static_cast<uint16_t>(v);
  }
}

}  // namespace dplay8
