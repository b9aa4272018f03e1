// The wrapper's base classes: the library handle with its owns flag, the shared pointer that
// retains and releases through it, and TdCommon with the attribute and name operations every node,
// processor, control, primitive, group and knob map shares.
#pragma once

#include "surface/TdDynBuffer.h"
#include "surface/TdTextUtils.h"
#include "surface/TdTypes.h"

#include <vector>

namespace NTandel {

// The library object behind a wrapper. Destruction forgets the handle and calls nothing.
class TdRefCountedObj {
public:
    TdRefCountedObj() = default;  // {null, owns}
    explicit TdRefCountedObj(void* handle) : m_handle(handle), m_owns(false) {}
    TdRefCountedObj(const TdRefCountedObj&) = delete;
    TdRefCountedObj& operator=(const TdRefCountedObj&) = delete;
    ~TdRefCountedObj() { m_handle = nullptr; }

    tERR retain();
    tERR release();

    void* GetHandle() const { return m_handle; }
    void SetHandle(void* handle) { m_handle = handle; }
    bool GetOwns() const { return m_owns; }
    void SetOwns(bool owns) { m_owns = owns; }

protected:
    void* m_handle = nullptr;
    bool m_owns = true;
};

// The library handle of a wrapper, or null for a null wrapper.
inline void* HandleOf(const TdRefCountedObj* object) { return object ? object->GetHandle() : nullptr; }

// One pointer to a wrapper whose library object is retained while it is held.
template <class T>
class TdSharedPtr {
public:
    TdSharedPtr() = default;
    explicit TdSharedPtr(T* p) { set(p); }
    TdSharedPtr(const TdSharedPtr& other) { set(other.m_p); }
    TdSharedPtr& operator=(const TdSharedPtr& other) {
        set(other.m_p);
        return *this;
    }
    ~TdSharedPtr() { set(nullptr); }

    // Retains p, then releases the old pointer, then holds p (so setting the same pointer leaves
    // the count as it was).
    void set(T* p) {
        if (p) static_cast<TdRefCountedObj*>(p)->retain();
        if (m_p) static_cast<TdRefCountedObj*>(m_p)->release();
        m_p = p;
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// One attribute as text, handed out by the attribute lists; the caller deletes it.
struct tOneAttributeBinding {
    tTdString name;
    tTdString value;
};

// Calls from any thread; the wrapper takes no lock of its own.
class TdCommon : public TdRefCountedObj {
public:
    TdCommon() = default;                                       // handle null, owns
    explicit TdCommon(void* handle) : TdRefCountedObj(handle) {}  // mirrors a library object

    virtual tERR GetSimpleFriendlyName(tTdString& name);
    virtual tERR GetSimplePersistenceID(tTdString& id);
    virtual tERR GetFullPersistenceID(tTdString& id);
    virtual tERR GetAttribute(unsigned id, tTdString& value);
    virtual tERR GetAttribute(unsigned id, int& value);
    // One new binding per attribute (the caller deletes them); 45 when the entry is missing.
    virtual tERR GetAllAttributes(std::vector<tOneAttributeBinding*>& out);
    virtual tERR SetAttribute2(unsigned id, int value, bool flag);
    virtual tERR SetAttribute2(unsigned id, const tTdString& value, bool flag);
    virtual tERR DeleteAttribute2(unsigned id, bool flag);
    virtual tERR GetAttribute(const tTdString& name, tTdString& value);
    virtual tERR GetAttribute(const tTdString& name, int& value);
    virtual tERR SetAttribute(const tTdString& name, const tTdString& value, unsigned flags);
    virtual tERR SetAttribute(const tTdString& name, int value, unsigned flags);
    virtual tERR DeleteAttribute(const tTdString& name, unsigned flags);
    virtual tERR SetAttribute(int id, int value, unsigned flags);
    virtual tERR SetAttribute(int id, const tTdString& value, unsigned flags);
    virtual tERR DeleteAttribute(unsigned id, unsigned flags);
    // Attribute 13 as read by GetAttribute(unsigned, int&); 0 when that fails.
    virtual int GetObjectType();
    virtual ~TdCommon() = default;

    tERR TdCommonCommand(unsigned command, unsigned a, unsigned b, unsigned& result, void* data1, void* data2);
    void* GetUserPointer();  // null when the entry is missing
    tERR GetUserPointer(void*& pointer);
    tERR SetUserPointer(void* pointer);
    tERR ClearUserPointer();
};

}  // namespace NTandel
