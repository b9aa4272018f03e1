// Reading the lists the library fills: parallel vectors of client pointers and handles, and
// vectors of string bodies it hands over. Every read is bounded by the vectors' own sizes.
#pragma once

#include "surface/TdCommon.h"
#include "surface/TdDynBuffer.h"

#include <vector>

namespace NTandel {

// Takes over the string bodies of `bodies` (the library hands them over) and keeps their texts.
class TakenStrings {
public:
    explicit TakenStrings(const TdDynVector<void*>& bodies) {
        m_texts.reserve(bodies.Count());
        for (uint32_t i = 0; i < bodies.Count(); ++i) {
            auto* body = static_cast<TdBufferBody*>(bodies.At(i));
            m_texts.push_back(body ? TdDynString(body, true).Text() : tTdString());
        }
    }
    size_t Count() const { return m_texts.size(); }
    // Text i, or empty past the end.
    tTdString At(size_t i) const { return i < m_texts.size() ? m_texts[i] : tTdString(); }
    std::vector<tTdString> Texts() const { return m_texts; }

private:
    std::vector<tTdString> m_texts;
};

// One new binding per name, with the value at the same position (empty when missing).
inline void FillBindings(const TakenStrings& names, const TakenStrings& values,
                         std::vector<tOneAttributeBinding*>& out) {
    out.clear();
    out.reserve(names.Count());
    for (size_t i = 0; i < names.Count(); ++i) out.push_back(new tOneAttributeBinding{names.At(i), values.At(i)});
}

// An object list of the library: `handles` gives the count; entry i is the client pointer the
// library recorded, or build(handle) when it recorded none and the handle is not null, or null.
template <class T, class Build>
void FillObjectList(const TdDynVector<void*>& clients, const TdDynVector<void*>& handles, std::vector<T*>& out,
                    Build build) {
    out.clear();
    out.resize(handles.Count(), nullptr);
    for (uint32_t i = 0; i < handles.Count(); ++i) {
        void* client = clients.At(i);
        void* handle = handles.At(i);
        if (client)
            out[i] = static_cast<T*>(client);
        else if (handle)
            out[i] = build(handle);
    }
}

// The same for kinds no factory builds (processors, controls, surfaces): the recorded client
// pointers, null where none is recorded.
template <class T>
void FillClientList(const TdDynVector<void*>& clients, const TdDynVector<void*>& handles, std::vector<T*>& out) {
    FillObjectList(clients, handles, out, [](void*) -> T* { return nullptr; });
}

// A vector of client objects as a vector of their handles (null objects give null handles).
template <class T>
TdDynVector<void*> HandleVector(const std::vector<T*>& objects) {
    std::vector<void*> handles;
    handles.reserve(objects.size());
    for (T* o : objects) handles.push_back(HandleOf(o));
    return TdDynVector<void*>(handles);
}

}  // namespace NTandel
