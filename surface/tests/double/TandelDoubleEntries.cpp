// The test double's entry points: every entry of the table is exported, logged with its arguments
// and answered by a script when one is set, else by the double's own behaviour where the bridge
// needs one (Impl below), else with success and nothing written.
#include "surface/tests/double/TandelDoubleCore.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace ztdd {
namespace {

using namespace NTandel::abi;

// ---- Argument formatting for the log ----------------------------------------------------------------

std::string fmt(void* p) {
    // 32 bytes are ample: "p:", at most 16 hex digits for a 64-bit address and the closing zero
    // make 19. The digits carry no 0x prefix, and the reference counters rely on the tag being two
    // characters long when they cut it off.
    char b[32];
    std::snprintf(b, sizeof b, "p:%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    return b;
}
// The letter before the colon records the argument's type, so equal numbers of different types
// stay apart in the log: 5 is "u:5" as uint32_t, "i:5" as int32_t and "q:5" as uint64_t.
std::string fmt(uint32_t v) { return "u:" + std::to_string(v); }
std::string fmt(int32_t v) { return "i:" + std::to_string(v); }
std::string fmt(uint64_t v) { return "q:" + std::to_string(v); }
std::string fmt(bool v) { return v ? "b:1" : "b:0"; }
std::string fmt(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "f:%g", double(v));
    return b;
}
// Constness tells the direction of a body. A const one is input, so its content is logged.
std::string fmt(const TdBufferBody* b) { return "B:" + bodyHex(b); }
// A writable body is an output that nobody has filled when the line is built, so a bare "O" marks
// its place.
std::string fmt(TdBufferBody*) { return "O"; }
// Takes the typed out-pointers, such as int32_t* or void**. A plain void* handle fails the
// constraint, because void is neither arithmetic nor a pointer, and goes to the first overload.
// The address itself would differ from run to run, so just null or not null is logged.
template <class T>
    requires(std::is_arithmetic_v<T> || std::is_pointer_v<T>)
std::string fmt(T* p) {
    return p ? "o" : "o:null";
}
// Callbacks are logged as present or null, which keeps their addresses out of the log lines.
template <class R, class... A>
std::string fmt(R (*f)(A...)) {
    return f ? "fn" : "fn:null";
}

// ---- Scripted out-values -------------------------------------------------------------------------

struct Cursor {
    // Held by reference, so the script must outlive the cursor; enter keeps both in the same
    // block.
    const Script& script;
    size_t next = 0;
    // Hands out the script's items in order, one per output parameter. When the script has fewer
    // items than the entry has outputs, the remaining outputs get null and are left untouched.
    const ScriptItem* take() { return next < script.outs.size() ? &script.outs[next++] : nullptr; }
};

// Fallback for parameters that are no outputs: handles, numbers, input bodies and callbacks. It
// takes no item, so a script lists values for the outputs alone. The overloads below win for
// writable bodies and typed pointers.
template <class T>
void applyOut(T, Cursor&) {}

// A body may be filled with raw bytes, one text or a list of texts, as the script's item says.
void applyOut(TdBufferBody* body, Cursor& c) {
    // The item is taken before the null check on purpose: when a client passes null for one
    // output, the items after it still reach the parameters they were written for.
    const ScriptItem* item = c.take();
    if (!item || !body) return;
    switch (item->type) {
        case ScriptItem::Bytes: bodyWrite(body, item->bytes.data(), item->bytes.size()); break;
        case ScriptItem::Text: bodyWriteText(body, item->text); break;
        // A list of texts travels as an array of body pointers. Each text gets a body of its own,
        // which the client then owns; three texts on a 64-bit build write 24 bytes of pointers.
        case ScriptItem::Texts: {
            std::vector<TdBufferBody*> bodies;
            for (const auto& t : item->texts) bodies.push_back(newTextBody(t));
            bodyWrite(body, bodies.data(), bodies.size() * sizeof(void*));
            break;
        }
    }
}

template <class T>
    requires(std::is_arithmetic_v<T> || std::is_pointer_v<T>)
void applyOut(T* p, Cursor& c) {
    // As with bodies, a null pointer still uses up its item.
    const ScriptItem* item = c.take();
    if (!item || !p) return;
    // Copies the smaller of the two sizes, so a long item cannot write past the target. A 4-byte
    // item for an 8-byte target changes the first 4 bytes and leaves the other 4 as the client had
    // them.
    std::memcpy(p, item->bytes.data(), item->bytes.size() < sizeof(T) ? item->bytes.size() : sizeof(T));
}

// ---- Real behaviour: Impl<Entry::X>::call with the entry's exact signature ----------------------

template <Entry E>
struct Impl {};

// Opens a specialization of Impl for one entry. The primary template above stays empty, and that
// is how enter tells entries with behaviour from those without.
#define REAL(name) template <> struct Impl<Entry::name>

State& S() { return State::get(); }
using Lock = std::lock_guard<std::mutex>;

// Lets clients pass null for results they do not want. Both arguments must deduce the same T,
// which is why callers cast the value to the exact type of the output.
template <typename T>
void put(T* out, T value) {
    if (out) *out = value;
}

// The caller must already hold the state's mutex, and the pointer is good just as long as it does:
// once the lock is gone another thread may destroy the object.
Obj* any(void* h) { return S().find(h); }

// Names of any object.
tERR setText(void* h, const TdBufferBody* body, std::wstring Obj::*field) {
    // The mutex is a plain std::mutex, which one thread cannot lock twice. Helpers that lock here
    // must therefore not be called from code that holds it, such as a withPrimitive callback.
    Lock l(S().m);
    Obj* o = any(h);
    if (!o) return kBadHandle;
    // The member pointer chooses which of the object's names is replaced, so one helper serves the
    // persistence id, the visible name and the friendly name.
    o->*field = bodyText(body);
    return kTdOK;
}

tERR freeze(void* h, int delta) {
    Lock l(S().m);
    Obj* o = any(h);
    if (!o) return kBadHandle;
    // Freezes nest, and just the sign of delta counts. Two freezes and one thaw leave the count at
    // 1, still frozen; a thaw at 0 stays at 0, so surplus thaws do not cancel a later freeze.
    o->frozen = delta > 0 ? o->frozen + 1 : (o->frozen > 0 ? o->frozen - 1 : 0);
    return kTdOK;
}

tERR refresh(void* h) {
    Lock l(S().m);
    Obj* o = any(h);
    if (!o) return kBadHandle;
    // A refresh draws nothing; the count is what remains of it.
    ++o->refreshes;
    return kTdOK;
}

// The client pointers and handles of a list of objects, into two bodies.
void writeList(const std::vector<void*>& handles, TdBufferBody* clients, TdBufferBody* out) {
    // Runs with the mutex held by the caller, since it looks objects up.
    std::vector<void*> c;
    // A handle whose object is gone contributes a null client instead of being skipped, so
    // position i in both bodies speaks of the same child.
    for (void* h : handles) c.push_back(any(h) ? any(h)->client : nullptr);
    bodyWrite(clients, c.data(), c.size() * sizeof(void*));
    bodyWrite(out, handles.data(), handles.size() * sizeof(void*));
}

// Reference counts.
REAL(TdRefCountedObjretain) {
    static E call(H h) {
        Lock l(S().m);
        ++S().counters["retain"];
        // Counts twice: once in total and once per handle. fmt gives "p:1f" for handle 0x1f and
        // substr(2) drops the tag, so the key is "retain:1f". The handle is not looked up, so
        // calls on unknown handles are counted too.
        ++S().counters["retain:" + fmt(h).substr(2)];
        return kTdOK;
    }
};
REAL(TdRefCountedObjrelease) {
    static E call(H h) {
        Lock l(S().m);
        ++S().counters["release"];
        // Releases have their own counters instead of lowering the retain ones, so both numbers
        // can be compared. No object is destroyed here, whatever the balance; that is left to the
        // destructor entries.
        ++S().counters["release:" + fmt(h).substr(2)];
        return kTdOK;
    }
};

// Attributes and names of any object.
tERR setInt(void* h, int64_t id, int32_t v) {
    Lock l(S().m);
    Obj* o = any(h);
    if (!o) return kBadHandle;
    o->intAttrs[id] = v;
    // An id holds either a number or a text, not both. getTextAttr looks at texts first, so a text
    // left behind here would hide the new number.
    o->textAttrs.erase(id);
    return kTdOK;
}
tERR setTextAttr(void* h, int64_t id, const TdBufferBody* v) {
    Lock l(S().m);
    Obj* o = any(h);
    if (!o) return kBadHandle;
    o->textAttrs[id] = bodyText(v);
    // The mirror of setInt: without this erase, getInt would go on answering with the number that
    // the text replaced.
    o->intAttrs.erase(id);
    return kTdOK;
}
tERR getInt(void* h, int64_t id, int32_t* out) {
    Lock l(S().m);
    Obj* o = any(h);
    if (!o) return kBadHandle;
    auto it = o->intAttrs.find(id);
    // Text is not converted to a number: an id that was last set as text counts as missing here.
    if (it == o->intAttrs.end()) return kNoAttribute;
    put(out, it->second);
    return kTdOK;
}
tERR getTextAttr(void* h, int64_t id, TdBufferBody* out) {
    Lock l(S().m);
    Obj* o = any(h);
    if (!o) return kBadHandle;
    // Text is returned as stored; a number is turned into decimal text, so an id set to 42 reads
    // as "42". A body that cannot take the text gives kOutOfRange.
    if (auto it = o->textAttrs.find(id); it != o->textAttrs.end()) return bodyWriteText(out, it->second) ? kTdOK : kOutOfRange;
    if (auto it = o->intAttrs.find(id); it != o->intAttrs.end())
        return bodyWriteText(out, std::to_wstring(it->second)) ? kTdOK : kOutOfRange;
    return kNoAttribute;
}
tERR dropAttr(void* h, int64_t id) {
    Lock l(S().m);
    Obj* o = any(h);
    if (!o) return kBadHandle;
    // At most one of the two maps holds the id, as the setters keep them exclusive, so the sum is
    // 0 or 1. Zero tells the client that there was nothing to delete.
    const size_t n = o->intAttrs.erase(id) + o->textAttrs.erase(id);
    return n ? kTdOK : kNoAttribute;
}

// These entries differ in the type of the id and in trailing arguments, which are ignored. Ids are
// widened to int64_t, so id 5 set through one form is found, replaced or deleted through another.
REAL(TdCommonSetAttributeInt32Int32) { static E call(H h, I id, I v, U) { return setInt(h, id, v); } };
REAL(TdCommonSetAttribute2Uint32Int32) { static E call(H h, U id, I v, B) { return setInt(h, id, v); } };
REAL(TdCommonSetAttributeInt32String) { static E call(H h, I id, SI v, U) { return setTextAttr(h, id, v); } };
REAL(TdCommonSetAttribute2Uint32String) { static E call(H h, U id, SI v, B) { return setTextAttr(h, id, v); } };
REAL(TdCommonGetAttributeUint32Int32V21) { static E call(H h, U id, PI out) { return getInt(h, id, out); } };
REAL(TdCommonGetAttributeUint32String) { static E call(H h, U id, SO out) { return getTextAttr(h, id, out); } };
REAL(TdCommonDeleteAttributeUint32) { static E call(H h, U id, U) { return dropAttr(h, id); } };
REAL(TdCommonDeleteAttribute2Uint32) { static E call(H h, U id, B) { return dropAttr(h, id); } };

REAL(TdCommonSetAttributeStringString) {
    static E call(H h, SI name, SI value, U) {
        Lock l(S().m);
        Obj* o = any(h);
        if (!o) return kBadHandle;
        // Named attributes live in a map of their own, apart from the numeric ids: the name "5"
        // and the id 5 are two attributes.
        o->namedAttrs[bodyText(name)] = bodyText(value);
        return kTdOK;
    }
};
REAL(TdCommonSetAttributeStringInt32) {
    static E call(H h, SI name, I value, U) {
        Lock l(S().m);
        Obj* o = any(h);
        if (!o) return kBadHandle;
        // Numbers under a name are kept as decimal text, so unlike numeric ids there is one map
        // and the newest value always replaces the old, whichever type it had.
        o->namedAttrs[bodyText(name)] = std::to_wstring(value);
        return kTdOK;
    }
};
REAL(TdCommonGetAttributeStringString) {
    static E call(H h, SI name, SO out) {
        Lock l(S().m);
        Obj* o = any(h);
        if (!o) return kBadHandle;
        auto it = o->namedAttrs.find(bodyText(name));
        if (it == o->namedAttrs.end()) return kNoAttribute;
        bodyWriteText(out, it->second);
        return kTdOK;
    }
};
REAL(TdCommonGetAttributeStringInt32V21) {
    static E call(H h, SI name, PI out) {
        Lock l(S().m);
        Obj* o = any(h);
        if (!o) return kBadHandle;
        auto it = o->namedAttrs.find(bodyText(name));
        if (it == o->namedAttrs.end()) return kNoAttribute;
        // Reads the leading decimal number of the text: "42" gives 42, "12abc" gives 12, and text
        // without a leading number gives 0 with kTdOK.
        put(out, int32_t(std::wcstol(it->second.c_str(), nullptr, 10)));
        return kTdOK;
    }
};
REAL(TdCommonDeleteAttributeString) {
    static E call(H h, SI name, U) {
        Lock l(S().m);
        Obj* o = any(h);
        if (!o) return kBadHandle;
        // Erase returns how many keys went, 0 or 1, which decides between success and
        // kNoAttribute.
        return o->namedAttrs.erase(bodyText(name)) ? kTdOK : kNoAttribute;
    }
};
REAL(TdCommonGetAllAttributesV21) {
    static E call(H h, SO names, SO values) {
        Lock l(S().m);
        Obj* o = any(h);
        if (!o) return kBadHandle;
        // Two lists grow side by side, so names[i] belongs to values[i]. The order is number ids,
        // text ids, then names, each sorted by its map. An object with id 5 set to 7 and "a" set
        // to "b" yields names "5", "a" and values "7", "b".
        std::vector<TdBufferBody*> n, v;
        for (const auto& [k, x] : o->intAttrs) n.push_back(newTextBody(std::to_wstring(k))), v.push_back(newTextBody(std::to_wstring(x)));
        for (const auto& [k, x] : o->textAttrs) n.push_back(newTextBody(std::to_wstring(k))), v.push_back(newTextBody(x));
        for (const auto& [k, x] : o->namedAttrs) n.push_back(newTextBody(k)), v.push_back(newTextBody(x));
        // What is written are pointers to the new bodies, not the texts; the client takes over the
        // bodies along with the list.
        bodyWrite(names, n.data(), n.size() * sizeof(void*));
        bodyWrite(values, v.data(), v.size() * sizeof(void*));
        return kTdOK;
    }
};
REAL(TdCommonGetSimpleFriendlyName) {
    static E call(H h, SO out) {
        Lock l(S().m);
        Obj* o = any(h);
        if (!o) return kBadHandle;
        // A name that was not set comes back as empty text with kTdOK.
        bodyWriteText(out, o->friendlyName);
        return kTdOK;
    }
};
REAL(TdCommonGetSimplePersistenceID) {
    static E call(H h, SO out) {
        Lock l(S().m);
        Obj* o = any(h);
        if (!o) return kBadHandle;
        bodyWriteText(out, o->persistenceId);
        return kTdOK;
    }
};
REAL(TdCommonGetFullPersistenceID) {
    static E call(H h, SO out) {
        Lock l(S().m);
        Obj* o = any(h);
        if (!o) return kBadHandle;
        std::wstring full = o->persistenceId;
        // Climbs from parent to parent and puts each id in front, giving "node/processor/control"
        // for a control, with the array's id in between for a cell. An ancestor without an id
        // still adds its slash, as in "node//control". The walk ends at the first parent that is
        // not found.
        for (Obj* p = any(o->parent); p; p = any(p->parent)) full = p->persistenceId + L"/" + full;
        bodyWriteText(out, full);
        return kTdOK;
    }
};
REAL(TdCommonSetUserPointer) {
    static E call(H h, H p) {
        Lock l(S().m);
        Obj* o = any(h);
        if (!o) return kBadHandle;
        // The pointer is kept and given back but not followed, and the client keeps ownership of
        // what it points to.
        o->userPointer = p;
        return kTdOK;
    }
};
REAL(TdCommonClearUserPointer) {
    static E call(H h) {
        Lock l(S().m);
        Obj* o = any(h);
        if (!o) return kBadHandle;
        o->userPointer = nullptr;
        return kTdOK;
    }
};
REAL(TdCommonGetUserPointerV21) {
    static H call(H h) {
        Lock l(S().m);
        Obj* o = any(h);
        // With no status to return, null means either an unknown handle or no pointer set. The
        // ByRef entry below tells the two apart.
        return o ? o->userPointer : nullptr;
    }
};
REAL(TdCommonGetUserPointerByRefV21) {
    static E call(H h, PH out) {
        Lock l(S().m);
        Obj* o = any(h);
        if (!o) return kBadHandle;
        put(out, o->userPointer);
        return kTdOK;
    }
};

// Library start and the instance.
REAL(TandelManagerInitializeV21) {
    static E call(I, UL, U version) {
        Lock l(S().m);
        // A client built for another version is refused before anything changes, so the
        // initialized flag keeps its former value.
        if (version != kTdClientVersion) return 9;
        S().initialized = true;
        return kTdOK;
    }
};
REAL(TandelManagerDestroy) {
    static E call() {
        {
            // The lock is limited to this block. Callbacks still running may call entries that
            // need the mutex, so holding it during the wait below would keep them from finishing.
            Lock l(S().m);
            S().initialized = false;
            S().deleter = nullptr;
        }
        // Gives events already posted up to 60000 ms, one minute, to finish before the callback
        // threads are stopped. Whether they did is not looked at, so the stop follows either way.
        S().waitIdle(60000);
        S().stopThread();
        return kTdOK;
    }
};
REAL(TandelManagerGetInitializationStatus) {
    static E call() {
        Lock l(S().m);
        return S().initialized ? kTdOK : kNotInitialized;
    }
};
REAL(TandelManagerregisterDeleterCallback) {
    static E call(DeleterCb fn) {
        Lock l(S().m);
        // One deleter at a time: a new one replaces the old, and null removes it.
        S().deleter = fn;
        return kTdOK;
    }
};
REAL(TandelManagerGetVersionInfoV21) {
    static E call(SO text, PI a, PU b, PU c, PU d) {
        // Fixed answers that touch no shared state, hence no lock.
        bodyWriteText(text, L"Tandel test double");
        put(a, int32_t(2)), put(b, 1u), put(c, 0u), put(d, 0u);
        return kTdOK;
    }
};
REAL(TandelRetrieveLegacyInstance) {
    static H call() {
        Lock l(S().m);
        // Null as long as no instance has been set.
        return S().instance;
    }
};
REAL(TandelRegisterNode) {
    static E call(H instance, H node, SI) {
        Lock l(S().m);
        // The null test is needed next to the comparison: before an instance exists S().instance
        // is null as well, and a null argument would otherwise match it.
        if (!instance || instance != S().instance) return kNoInstance;
        Obj* n = S().find(node, Kind::Node);
        if (!n) return kBadHandle;
        // Registration is just a flag on the node; no callback is called from here. Registering
        // twice, or unregistering a node that is not registered, succeeds and changes nothing.
        n->registered = true;
        return kTdOK;
    }
};
REAL(TandelUnregisterNode) {
    static E call(H instance, H node) {
        Lock l(S().m);
        if (!instance || instance != S().instance) return kNoInstance;
        Obj* n = S().find(node, Kind::Node);
        if (!n) return kBadHandle;
        n->registered = false;
        return kTdOK;
    }
};

// Nodes.
REAL(TdNodeConstructor) {
    static H call(H client) {
        Lock l(S().m);
        // The client's own pointer is stored with the object, because lists and parent queries
        // answer with it. The returned handle is what the client passes to later calls.
        return S().make(Kind::Node, "TdNode", client).handle;
    }
};
tERR destroyObject(void* h, Kind kind) {
    // A unique_lock instead of the usual Lock, because destroy takes it by reference and may have
    // to wait for a callback that involves the object.
    std::unique_lock<std::mutex> l(S().m);
    // Checking the kind keeps a node's destructor from removing, say, a control, and a second
    // destruction of the same handle ends in kBadHandle.
    if (!S().find(h, kind)) return kBadHandle;
    S().destroy(h, l);
    return kTdOK;
}
REAL(TdNodeDestructor) { static E call(H h) { return destroyObject(h, Kind::Node); } };
REAL(TdNodeRegisterOnCallbackV21) {
    static E call(H h, NodeCb fn) {
        Lock l(S().m);
        Obj* n = S().find(h, Kind::Node);
        if (!n) return kBadHandle;
        // One callback per node; registering again replaces it, and null removes it.
        n->nodeCallback = fn;
        return kTdOK;
    }
};
REAL(TdNodeSetPersistenceID) { static E call(H h, SI v) { return setText(h, v, &Obj::persistenceId); } };
REAL(TdNodeSetUserVisibleName) { static E call(H h, SI v) { return setText(h, v, &Obj::userVisibleName); } };
REAL(TdNodeSetSimpleFriendlyName) { static E call(H h, SI v) { return setText(h, v, &Obj::friendlyName); } };
REAL(TdNodeSetAppsetForSurface) {
    static E call(H h, SI first, SI second, SI path) {
        Lock l(S().m);
        Obj* n = S().find(h, Kind::Node);
        if (!n) return kBadHandle;
        // The key is the first text, followed by "|" and the second when that is not empty: "a"
        // and "b" give "a|b", "a" alone gives "a". Setting the same key again replaces the path.
        std::string key = toUtf8(bodyText(first));
        if (!bodyText(second).empty()) key += "|" + toUtf8(bodyText(second));
        n->appsets[key] = bodyText(path);
        return kTdOK;
    }
};
tERR link(void* parentHandle, Kind parentKind, void* childHandle, Kind childKind) {
    Lock l(S().m);
    Obj* p = S().find(parentHandle, parentKind);
    Obj* c = S().find(childHandle, childKind);
    // Both handles are checked before anything changes, so a failed link leaves the two objects as
    // they were.
    if (!p || !c) return kBadHandle;
    // Linking a child to the parent it already has succeeds without adding it again, which would
    // list it twice.
    if (c->parent == parentHandle) return kTdOK;
    // A child has one parent at a time, so it leaves the former one before joining the new.
    // Otherwise the old parent's list would still name it.
    S().detachFromParent(*c);
    c->parent = parentHandle;
    p->children.push_back(childHandle);
    return kTdOK;
}
tERR unlink(void* parentHandle, Kind parentKind, void* childHandle) {
    Lock l(S().m);
    Obj* p = S().find(parentHandle, parentKind);
    Obj* c = S().find(childHandle);
    if (!p || !c) return kBadHandle;
    // A child of another parent, or of none, is left where it is and reported as kNotFound.
    // Unlinking does not destroy the child.
    if (c->parent != parentHandle) return kNotFound;
    S().detachFromParent(*c);
    return kTdOK;
}
REAL(TdNodeRegisterProcessor) { static E call(H n, H p) { return link(n, Kind::Node, p, Kind::Processor); } };
REAL(TdNodeUnregisterProcessor) { static E call(H n, H p) { return unlink(n, Kind::Node, p); } };
REAL(TdNodeUnregisterAllProcessors) {
    static E call(H h) {
        Lock l(S().m);
        Obj* n = S().find(h, Kind::Node);
        if (!n) return kBadHandle;
        // Each processor's parent must be cleared along with the list. If it still named this
        // node, a later link to the same node would take its early return and the processor would
        // not be listed again.
        for (void* c : n->children)
            if (Obj* p = S().find(c)) p->parent = nullptr;
        n->children.clear();
        return kTdOK;
    }
};
REAL(TdNodeGetContainedProcessors) {
    static E call(H h, SO clients, SO handles) {
        Lock l(S().m);
        Obj* n = S().find(h, Kind::Node);
        if (!n) return kBadHandle;
        writeList(n->children, clients, handles);
        return kTdOK;
    }
};
REAL(TdNodeFreeze) { static E call(H h) { return freeze(h, 1); } };
REAL(TdNodeThaw) { static E call(H h) { return freeze(h, -1); } };
REAL(TdNodeRefresh) { static E call(H h) { return refresh(h); } };
REAL(TdNodeNodeIsFrozen) {
    static E call(H h, PB out) {
        Lock l(S().m);
        Obj* n = S().find(h, Kind::Node);
        if (!n) return kBadHandle;
        // True from the first freeze until as many thaws have followed.
        put(out, n->frozen > 0);
        return kTdOK;
    }
};

// Processors.
REAL(TdProcessorConstructor) {
    static H call(H client) {
        Lock l(S().m);
        return S().make(Kind::Processor, "TdProcessor", client).handle;
    }
};
REAL(TdProcessorDestructor) { static E call(H h) { return destroyObject(h, Kind::Processor); } };
// One helper for the four callback slots. Fn is deduced from both the function and the member
// pointer, so a callback offered to a slot of another type does not compile.
template <typename Fn>
tERR registerProcessorCallback(void* h, Fn fn, Fn Obj::*field) {
    Lock l(S().m);
    Obj* p = S().find(h, Kind::Processor);
    if (!p) return kBadHandle;
    p->*field = fn;
    return kTdOK;
}
REAL(TdProcessorRegisterOnConfirmValueCallbackV21) {
    static E call(H h, ConfirmCb fn) { return registerProcessorCallback(h, fn, &Obj::confirmCallback); }
};
REAL(TdProcessorRegisterOnPrimitiveCallbackV21) {
    static E call(H h, PrimitiveCb fn) { return registerProcessorCallback(h, fn, &Obj::primitiveCallback); }
};
REAL(TdProcessorRegisterOnControlCallbackV21) {
    static E call(H h, ControlCb fn) { return registerProcessorCallback(h, fn, &Obj::controlCallback); }
};
REAL(TdProcessorRegisterOnProcessorCallbackV21) {
    static E call(H h, ProcessorCb fn) { return registerProcessorCallback(h, fn, &Obj::processorCallback); }
};
REAL(TdProcessorSetPersistenceID) { static E call(H h, SI v) { return setText(h, v, &Obj::persistenceId); } };
REAL(TdProcessorSetUserVisibleName) { static E call(H h, SI v) { return setText(h, v, &Obj::userVisibleName); } };
REAL(TdProcessorSetSimpleFriendlyName) { static E call(H h, SI v) { return setText(h, v, &Obj::friendlyName); } };
REAL(TdProcessorAddControl) { static E call(H p, H c) { return link(p, Kind::Processor, c, Kind::Control); } };
REAL(TdProcessorRemoveControl) { static E call(H p, H c) { return unlink(p, Kind::Processor, c); } };
REAL(TdProcessorGetContainedControls) {
    static E call(H h, SO clients, SO handles) {
        Lock l(S().m);
        Obj* p = S().find(h, Kind::Processor);
        if (!p) return kBadHandle;
        writeList(p->children, clients, handles);
        return kTdOK;
    }
};
REAL(TdProcessorGetParentNode) {
    static E call(H h, PH out) {
        Lock l(S().m);
        Obj* p = S().find(h, Kind::Processor);
        if (!p) return kBadHandle;
        Obj* n = S().find(p->parent, Kind::Node);
        // Answers with the node's client pointer, not the handle of the double. A processor
        // without a node gives null and still kTdOK.
        put(out, n ? n->client : nullptr);
        return kTdOK;
    }
};
REAL(TdProcessorFreeze) { static E call(H h) { return freeze(h, 1); } };
REAL(TdProcessorThaw) { static E call(H h) { return freeze(h, -1); } };
REAL(TdProcessorRefresh) { static E call(H h) { return refresh(h); } };

// Controls: each kind makes its primitives, whose kinds by position are the double's choice.
struct ControlLayout {
    // Describes what a control consists of when it is made. A primitive's position in the list is
    // the index by which clients ask for it.
    const char* klass;
    tCTL code;
    std::vector<tPRM> primitives;
    bool isArray;
};
const ControlLayout& layout(const std::string& klass) {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<ControlLayout> layouts = {
        {"TdControlFader", 1, {7, 10, 10, 0, 8, 8, 8, 8, 5, 5, 5, 6, 6, 8, 4}, false},
        {"TdControlKnob", 2, {4, 10, 10, 8, 5, 8, 5, 6}, false},
        {"TdControlKnobCell", 3, {4, 10, 8, 10, 5, 10, 8, 5, 8, 5, 6, 6, 7, 8, 10, 5}, false},
        {"TdControlKnobCellArray", 4, {}, true},
        {"TdControlMultiMeter", 5, {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 10, 8}, false},
        {"TdControlSwitch", 6, {8, 5}, false},
        {"TdControlSwitchArray", 7, {}, true},
        {"TdControlTextDisplay", 8, {10}, false},
    };
    for (const auto& l : layouts)
        if (klass == l.klass) return l;
    // An unknown class name falls back to the last row, which is therefore the text display with
    // its single primitive of kind 10. A new row has to go above it to keep that.
    return layouts.back();
}
const char* primitiveClass(tPRM kind) {
    switch (kind) {
        // These numbers and names must agree with the ZTDD_PRIMITIVE_KIND lines further down. Then
        // a primitive made by its control and one made by the client have the same class for the
        // same code.
        case 0: return "TdPrimitiveAutomationStatus";
        case 1: return "TdPrimitiveBitmapDisplay";
        case 2: return "TdPrimitiveGraph";
        case 3: return "TdPrimitiveJoystick";
        case 4: return "TdPrimitiveKnob";
        case 5: return "TdPrimitiveLed";
        case 6: return "TdPrimitiveMeter";
        case 7: return "TdPrimitiveSlider";
        case 8: return "TdPrimitiveSwitch";
        case 10: return "TdPrimitiveTextDisplay";
        case 12: return "TdPrimitiveTrackball";
        case 13: return "TdPrimitiveWheel";
        default: return "TdPrimitive?";
    }
}
void* makeControl(const char* klass, void* client) {
    Lock l(S().m);
    const ControlLayout& lay = layout(klass);
    // The reference c stays valid while the loop makes more objects: the state holds each Obj
    // through a unique_ptr, so a growing map does not move it.
    Obj& c = S().make(Kind::Control, klass, client);
    c.code = lay.code;
    c.isArray = lay.isArray;
    for (size_t i = 0; i < lay.primitives.size(); ++i) {
        // The client has no wrapper for these primitives yet, so their client pointer starts as
        // null and is filled in by TdPrimitiveControlSetClientWrapper.
        Obj& p = S().make(Kind::Primitive, primitiveClass(lay.primitives[i]), nullptr);
        p.code = lay.primitives[i];
        // Index and place in children match because both follow the loop. A TdControlSwitch gets
        // kind 8 at index 0 and kind 5 at index 1; an array skips the loop and starts with no
        // children.
        p.primitiveIndex = uint32_t(i);
        p.parent = c.handle;
        c.children.push_back(p.handle);
    }
    return c.handle;
}
tERR controlType(void* h, int32_t* out) {
    Lock l(S().m);
    Obj* c = S().find(h, Kind::Control);
    if (!c) return kBadHandle;
    put(out, c->code);
    return kTdOK;
}
// A primitive of a control (or of a cell of an array, by row): client, handle, kind.
tERR primitiveOf(void* h, int64_t row, uint32_t index, void** client, void** handle, int32_t* kind) {
    Lock l(S().m);
    Obj* c = S().find(h, Kind::Control);
    if (!c) return kBadHandle;
    // A negative row means that the handle is the control itself; the single controls pass -1.
    // Otherwise the row picks a cell, and an array of 4 cells accepts rows 0 to 3.
    if (row >= 0) {
        if (!c->isArray || uint64_t(row) >= c->children.size()) return kOutOfRange;
        // From here on c is the cell, so the index check below applies to the cell's primitives.
        c = S().find(c->children[size_t(row)], Kind::Control);
        if (!c) return kBadHandle;
    }
    // The children of an array are cells, not primitives, so an array reached at this point has
    // nothing to offer, whatever the index.
    if (index >= c->children.size() || c->isArray) return kOutOfRange;
    Obj* p = S().find(c->children[index], Kind::Primitive);
    if (!p) return kBadHandle;
    // Each of the three results is optional. The client pointer is null until a wrapper has been
    // set for the primitive.
    put(client, p->client), put(handle, p->handle), put(kind, p->code);
    return kTdOK;
}
tERR containedPrimitives(void* h, TdBufferBody* clients, TdBufferBody* handles, TdBufferBody* kinds) {
    Lock l(S().m);
    Obj* c = S().find(h, Kind::Control);
    if (!c) return kBadHandle;
    std::vector<int32_t> k;
    // Third list in step with the other two; a child that no longer exists gets kind 0 so that the
    // positions still match.
    for (void* p : c->children) k.push_back(any(p) ? any(p)->code : 0);
    writeList(c->children, clients, handles);
    // The 4 is the size of one int32_t kind in bytes.
    bodyWrite(kinds, k.data(), k.size() * 4);
    return kTdOK;
}

// Defines the entries that the single controls share. K is pasted into the entry names and also
// passed as the class name to layout(), so it must be spelled just as in the layout table, or the
// control gets the fallback layout.
#define ZTDD_SINGLE_CONTROL(K) \
    REAL(K##Constructor) { \
        static H call(H client) { return makeControl(#K, client); } \
    }; \
    REAL(K##Destructor) { \
        static E call(H h) { return destroyObject(h, Kind::Control); } \
    }; \
    REAL(K##GetTypeV21) { \
        static E call(H h, PI out) { return controlType(h, out); } \
    }; \
    REAL(K##GetPrimitiveV21) { \
        static E call(H h, U index, PH client, PH handle, PI kind) { \
            return primitiveOf(h, -1, index, client, handle, kind); \
        } \
    }; \
    REAL(K##GetContainedPrimitives) { \
        static E call(H h, SO clients, SO handles, SO kinds) { return containedPrimitives(h, clients, handles, kinds); } \
    };
// Each class named here needs its Constructor, Destructor, GetTypeV21, GetPrimitiveV21 and
// GetContainedPrimitives in the entry table, since the macro names them as values of Entry.
ZTDD_SINGLE_CONTROL(TdControlFader)
ZTDD_SINGLE_CONTROL(TdControlKnob)
ZTDD_SINGLE_CONTROL(TdControlKnobCell)
ZTDD_SINGLE_CONTROL(TdControlMultiMeter)
ZTDD_SINGLE_CONTROL(TdControlSwitch)
ZTDD_SINGLE_CONTROL(TdControlTextDisplay)

tERR pushBack(void* array, void* cell, uint32_t* index) {
    Lock l(S().m);
    Obj* a = S().find(array, Kind::Control);
    Obj* c = S().find(cell, Kind::Control);
    if (!a || !c || !a->isArray) return kBadHandle;
    // A cell belongs to one parent, so it is detached before it joins this array.
    S().detachFromParent(*c);
    c->parent = array;
    a->children.push_back(cell);
    // The index is taken after the push: the third cell of an array gets 3 - 1 = 2.
    put(index, uint32_t(a->children.size() - 1));
    return kTdOK;
}
tERR removeAt(void* array, uint32_t index) {
    Lock l(S().m);
    Obj* a = S().find(array, Kind::Control);
    if (!a || !a->isArray) return kBadHandle;
    if (index >= a->children.size()) return kOutOfRange;
    // The cell survives its removal and merely loses its parent, so the client can add it
    // elsewhere or destroy it.
    if (Obj* c = any(a->children[index])) c->parent = nullptr;
    // Later cells move down by one: with cells a, b and c, removing index 1 makes c index 1.
    // Indexes a client has kept must be adjusted.
    a->children.erase(a->children.begin() + index);
    return kTdOK;
}
tERR replaceAt(void* array, uint32_t index, void* cell) {
    Lock l(S().m);
    Obj* a = S().find(array, Kind::Control);
    Obj* c = S().find(cell, Kind::Control);
    if (!a || !c || !a->isArray) return kBadHandle;
    if (index >= a->children.size()) return kOutOfRange;
    if (Obj* old = any(a->children[index])) old->parent = nullptr;
    S().detachFromParent(*c);
    c->parent = array;
    a->children[index] = cell;
    return kTdOK;
}
tERR memberAt(void* array, uint32_t index, void** out) {
    Lock l(S().m);
    Obj* a = S().find(array, Kind::Control);
    if (!a || !a->isArray) return kBadHandle;
    if (index >= a->children.size()) return kOutOfRange;
    // The client's pointer for the cell is returned, or null when the cell's object no longer
    // exists.
    put(out, any(a->children[index]) ? any(a->children[index])->client : nullptr);
    return kTdOK;
}
tERR members(void* array, TdBufferBody* clients, TdBufferBody* handles) {
    Lock l(S().m);
    Obj* a = S().find(array, Kind::Control);
    if (!a || !a->isArray) return kBadHandle;
    writeList(a->children, clients, handles);
    return kTdOK;
}

// GETCONTROL is a parameter of its own because the two array classes name that entry differently.
// Unlike the single controls, GetPrimitiveV21 here takes a row in front of the index.
#define ZTDD_ARRAY_CONTROL(K, GETCONTROL) \
    REAL(K##Constructor) { \
        static H call(H client) { return makeControl(#K, client); } \
    }; \
    REAL(K##Destructor) { \
        static E call(H h) { return destroyObject(h, Kind::Control); } \
    }; \
    REAL(K##GetTypeV21) { \
        static E call(H h, PI out) { return controlType(h, out); } \
    }; \
    REAL(K##GetPrimitiveV21) { \
        static E call(H h, U row, U index, PH client, PH handle, PI kind) { \
            return primitiveOf(h, row, index, client, handle, kind); \
        } \
    }; \
    REAL(K##GetContainedControls) { \
        static E call(H h, SO clients, SO handles) { return members(h, clients, handles); } \
    }; \
    REAL(GETCONTROL) { \
        static E call(H h, U index, PH out) { return memberAt(h, index, out); } \
    }; \
    REAL(K##PushBackV21) { \
        static E call(H h, H cell, PU index) { return pushBack(h, cell, index); } \
    }; \
    REAL(K##Remove) { \
        static E call(H h, U index) { return removeAt(h, index); } \
    }; \
    REAL(K##Replace) { \
        static E call(H h, U index, H cell) { return replaceAt(h, index, cell); } \
    };
ZTDD_ARRAY_CONTROL(TdControlSwitchArray, TdControlSwitchArrayGetControl)
ZTDD_ARRAY_CONTROL(TdControlKnobCellArray, TdControlKnobCellArrayGetContainedControlByIndex)

REAL(TdControlSetId) {
    static E call(H h, U id) {
        Lock l(S().m);
        Obj* c = S().find(h, Kind::Control);
        if (!c) return kBadHandle;
        c->controlId = id;
        // Zero is a legal id, so a flag records that one was set.
        c->hasId = true;
        return kTdOK;
    }
};
REAL(TdControlGetIdV21) {
    static E call(H h, PU out) {
        Lock l(S().m);
        Obj* c = S().find(h, Kind::Control);
        if (!c) return kBadHandle;
        // A control whose id was not set answers 0 with kTdOK.
        put(out, c->controlId);
        return kTdOK;
    }
};
REAL(TdControlSetPersistenceID) { static E call(H h, SI v) { return setText(h, v, &Obj::persistenceId); } };
REAL(TdControlSetUserVisibleName) { static E call(H h, SI v) { return setText(h, v, &Obj::userVisibleName); } };
REAL(TdControlSetSimpleFriendlyName) { static E call(H h, SI v) { return setText(h, v, &Obj::friendlyName); } };
REAL(TdControlFreeze) { static E call(H h) { return freeze(h, 1); } };
REAL(TdControlThaw) { static E call(H h) { return freeze(h, -1); } };
REAL(TdControlRefresh) { static E call(H h) { return refresh(h); } };
REAL(TdControlGetControlTypeV21) { static E call(H h, PI out) { return controlType(h, out); } };
REAL(TdControlIsControlArray) {
    static B call(H h) {
        Lock l(S().m);
        Obj* c = S().find(h, Kind::Control);
        // There is no status to return here, so an unknown handle simply answers false.
        return c && c->isArray;
    }
};
REAL(TdControlGetParentProcessor) {
    static E call(H h, PH out) {
        Lock l(S().m);
        Obj* c = S().find(h, Kind::Control);
        if (!c) return kBadHandle;
        // processorOf also reports the control id and cell index through references; this entry
        // needs just the processor, so both are dropped.
        uint32_t id = 0, cell = 0;
        Obj* p = S().processorOf(*c, id, cell);
        put(out, p ? p->client : nullptr);
        return kTdOK;
    }
};
REAL(TdControlGetIsArrayMemberV21) {
    static E call(H h, PB out) {
        Lock l(S().m);
        Obj* c = S().find(h, Kind::Control);
        if (!c) return kBadHandle;
        // The parent is looked up as a control. A control that sits directly in a processor, or
        // nowhere, finds none and is reported as no member.
        Obj* a = S().find(c->parent, Kind::Control);
        put(out, a && a->isArray);
        return kTdOK;
    }
};
REAL(TdControlSwitchSetSwitchModeV21) {
    static E call(H h, I mode) {
        Lock l(S().m);
        Obj* c = S().find(h, Kind::Control);
        if (!c) return kBadHandle;
        // Stored without a range check, and read back unchanged by the getter, which gives -1
        // until a mode has been set.
        c->switchMode = mode;
        return kTdOK;
    }
};
REAL(TdControlSwitchGetSwitchModeV21) {
    static E call(H h, PI out) {
        Lock l(S().m);
        Obj* c = S().find(h, Kind::Control);
        if (!c) return kBadHandle;
        put(out, c->switchMode);
        return kTdOK;
    }
};
REAL(TdControlKnobCellGetParentKnobCellArray) {
    static E call(H h, PH out) {
        Lock l(S().m);
        Obj* c = S().find(h, Kind::Control);
        if (!c) return kBadHandle;
        Obj* a = S().find(c->parent, Kind::Control);
        // Null with kTdOK when the cell is in no array.
        put(out, a && a->isArray ? a->client : nullptr);
        return kTdOK;
    }
};

// Primitives: value tables, texts, the current position and modes.
Obj* prim(void* h) { return S().find(h, Kind::Primitive); }
uint32_t nearest(const Obj& p, double v) {
    // Callers make sure the table is not empty, since index 0 is returned even then. The
    // comparison is strict, so the lower index wins a tie: in a table of 0 and 10, the value 5
    // gives index 0.
    uint32_t best = 0;
    for (uint32_t i = 1; i < p.table.size(); ++i)
        if (std::fabs(p.table[i].value - v) < std::fabs(p.table[best].value - v)) best = i;
    return best;
}
template <typename Fn>
tERR withPrimitive(void* h, Fn fn) {
    // The lock is held while fn runs, so fn may use the primitive and look up others freely but
    // must not call a helper that locks again.
    Lock l(S().m);
    Obj* p = prim(h);
    return p ? fn(*p) : kBadHandle;
}

REAL(TdPrimitiveControlSetClientWrapper) {
    static V call(H h, H wrapper) {
        Lock l(S().m);
        // This is the pointer that GetPrimitiveV21 and the lists return from now on. The entry has
        // no result, so an unknown handle is ignored.
        if (Obj* p = prim(h)) p->client = wrapper;
    }
};
REAL(TdPrimitiveControlInitializeV21) {
    static E call(H h, I type, U size) {
        return withPrimitive(h, [&](Obj& p) {
            p.valueType = type;
            // Starts over: size entries with value 0 and empty texts, and the position back at the
            // start. The loads of single values and texts do not grow the table, so this size
            // limits their indexes.
            p.table.assign(size, TableEntry{});
            p.current = 0;
            p.currentValue = 0;
            return kTdOK;
        });
    }
};
tERR interpolate(void* h, double from, double to, bool integral) {
    return withPrimitive(h, [&](Obj& p) {
        const size_t n = p.table.size();
        // Interpolation fills the entries that are there, so the table needs a size first.
        if (n == 0) return kNotInitialized;
        for (size_t i = 0; i < n; ++i) {
            // Both ends are included, hence n - 1 steps; a single entry takes from, which avoids
            // dividing by zero. From 0 to 10 over 5 entries gives 0, 2.5, 5, 7.5, 10, and with
            // integral set 0, 3, 5, 8, 10, as halves round away from zero.
            const double v = n == 1 ? from : from + (to - from) * double(i) / double(n - 1);
            p.table[i].value = integral ? std::round(v) : v;
        }
        return kTdOK;
    });
}
REAL(TdPrimitiveControlLoadValueTableInterpolatedFloatV21) {
    static E call(H h, F from, F to, I) { return interpolate(h, from, to, false); }
};
REAL(TdPrimitiveControlLoadValueTableInterpolatedInt32) {
    static E call(H h, I from, I to) { return interpolate(h, from, to, true); }
};
template <typename T>
tERR loadTable(void* h, const TdBufferBody* values) {
    return withPrimitive(h, [&](Obj& p) {
        // The entry count comes from the body's size in bytes, and an incomplete last value is
        // dropped: 10 bytes of int32_t make 2 entries. A null body or one without data gives 0 and
        // so empties the table.
        const size_t n = values && values->data ? size_t(values->size / sizeof(T)) : 0;
        // Unlike interpolation, this replaces the whole table, its length and its texts included.
        // The current index is not changed.
        p.table.assign(n, TableEntry{});
        for (size_t i = 0; i < n; ++i) {
            T v;
            // memcpy reads the value without asking that the client's data be aligned for T.
            std::memcpy(&v, static_cast<const char*>(values->data) + i * sizeof(T), sizeof(T));
            p.table[i].value = double(v);
        }
        return kTdOK;
    });
}
REAL(TdPrimitiveControlLoadValueTableFloatV21) { static E call(H h, SI v, I) { return loadTable<float>(h, v); } };
REAL(TdPrimitiveControlLoadValueTableInt32) { static E call(H h, SI v) { return loadTable<int32_t>(h, v); } };
tERR loadValue(void* h, uint32_t index, double v) {
    return withPrimitive(h, [&](Obj& p) {
        if (index >= p.table.size()) return kOutOfRange;
        p.table[index].value = v;
        return kTdOK;
    });
}
REAL(TdPrimitiveControlLoadValueAtInt32) { static E call(H h, U index, I v) { return loadValue(h, index, v); } };
REAL(TdPrimitiveControlLoadValueAtFloatV21) { static E call(H h, U index, F v, I) { return loadValue(h, index, v); } };
tERR loadTexts(void* h, uint32_t index, const std::wstring& t4, const std::wstring& t8, const std::wstring& tl) {
    return withPrimitive(h, [&](Obj& p) {
        if (index >= p.table.size()) return kOutOfRange;
        // Texts and number of an entry are independent: the value stays as it was.
        p.table[index].text4 = t4, p.table[index].text8 = t8, p.table[index].textLong = tl;
        return kTdOK;
    });
}
REAL(TdPrimitiveControlLoadValueAtString) {
    // One text serves all three lengths and is not shortened, so a reader gets the same text
    // whichever length is asked for.
    static E call(H h, U index, SI t) { return loadTexts(h, index, bodyText(t), bodyText(t), bodyText(t)); }
};
REAL(TdPrimitiveControlLoadValueAtStrings48Long) {
    static E call(H h, U index, SI a, SI b, SI c) { return loadTexts(h, index, bodyText(a), bodyText(b), bodyText(c)); }
};
REAL(TdPrimitiveControlChangeText) {
    // Same effect as loading the text at an index; here the index comes last.
    static E call(H h, SI t, U index) { return loadTexts(h, index, bodyText(t), bodyText(t), bodyText(t)); }
};
REAL(TdPrimitiveControlChangeTextStrings48Long) {
    static E call(H h, SI a, SI b, SI c, U index) { return loadTexts(h, index, bodyText(a), bodyText(b), bodyText(c)); }
};
REAL(TdPrimitiveControlGetValueTableSizeV21) {
    static E call(H h, PW out) {
        // The comma runs put first and then yields kTdOK as the result. The size is reported in 16
        // bits, so it is exact up to 65535 entries.
        return withPrimitive(h, [&](Obj& p) { return put(out, uint16_t(p.table.size())), kTdOK; });
    }
};
REAL(TdPrimitiveControlGetVirtualValueTableSizeV21) {
    static E call(H h, PW out) {
        return withPrimitive(h, [&](Obj& p) { return put(out, uint16_t(p.table.size())), kTdOK; });
    }
};
REAL(TdPrimitiveControlGetValueTypeV21) {
    static E call(H h, PI out) {
        return withPrimitive(h, [&](Obj& p) {
            // The type is -1 until InitializeV21 sets it, so a negative value means that this has
            // not happened.
            if (p.valueType < 0) return kNotInitialized;
            put(out, p.valueType);
            return kTdOK;
        });
    }
};
REAL(TdPrimitiveControlGetValueAtFloatV21) {
    static E call(H h, U index, PF out) {
        return withPrimitive(h, [&](Obj& p) {
            if (index >= p.table.size()) return kOutOfRange;
            put(out, float(p.table[index].value));
            return kTdOK;
        });
    }
};
REAL(TdPrimitiveControlGetValueAtInt32V21) {
    static E call(H h, U index, PI out) {
        return withPrimitive(h, [&](Obj& p) {
            if (index >= p.table.size()) return kOutOfRange;
            // Values are stored as double and rounded to the nearest integer, halves away from
            // zero: 2.5 reads as 3 and -2.5 as -3.
            put(out, int32_t(std::lround(p.table[index].value)));
            return kTdOK;
        });
    }
};
std::wstring entryText(const TableEntry& e, int32_t length) {
    // Length 4 and 8 select the short texts; any other length selects the long one.
    const std::wstring& t = length == 4 ? e.text4 : length == 8 ? e.text8 : e.textLong;
    // An entry without a text of this length shows its number instead, so a value of 0.5 reads as
    // "0.5".
    if (!t.empty()) return t;
    char v[32];
    std::snprintf(v, sizeof v, "%g", e.value);
    return fromUtf8(v);
}
REAL(TdPrimitiveControlGetValueAtString) {
    static E call(H h, U index, SO out, I length) {
        return withPrimitive(h, [&](Obj& p) {
            if (index >= p.table.size()) return kOutOfRange;
            bodyWriteText(out, entryText(p.table[index], length));
            return kTdOK;
        });
    }
};
REAL(TdPrimitiveControlGetCurrentIndexV21) {
    static E call(H h, PW out) { return withPrimitive(h, [&](Obj& p) { return put(out, uint16_t(p.current)), kTdOK; }); }
};
REAL(TdPrimitiveControlSetCurrentIndex) {
    static E call(H h, U index, U) {
        return withPrimitive(h, [&](Obj& p) {
            if (index >= p.table.size()) return kOutOfRange;
            p.current = index;
            // The value moves along with the index, so reading the current value after choosing a
            // position gives that entry's value.
            p.currentValue = p.table[index].value;
            return kTdOK;
        });
    }
};
tERR setCurrent(void* h, double v) {
    return withPrimitive(h, [&](Obj& p) {
        // The value is kept exactly as given, while the index goes to the nearest entry. In a
        // table of 0, 0.5 and 1, setting 0.6 gives index 1 and a current value of 0.6. With an
        // empty table the index stays put.
        p.currentValue = v;
        if (!p.table.empty()) p.current = nearest(p, v);
        return kTdOK;
    });
}
REAL(TdPrimitiveControlSetCurrentValueFloat) { static E call(H h, F v) { return setCurrent(h, v); } };
REAL(TdPrimitiveControlSetCurrentValueInt32) { static E call(H h, I v) { return setCurrent(h, v); } };
REAL(TdPrimitiveControlGetCurrentValueFloatV21) {
    static E call(H h, PF out) { return withPrimitive(h, [&](Obj& p) { return put(out, float(p.currentValue)), kTdOK; }); }
};
REAL(TdPrimitiveControlGetCurrentValueInt32V21) {
    static E call(H h, PI out) {
        return withPrimitive(h, [&](Obj& p) { return put(out, int32_t(std::lround(p.currentValue))), kTdOK; });
    }
};
REAL(TdPrimitiveControlGetCurrentValueString) {
    static E call(H h, SO out, I length) {
        return withPrimitive(h, [&](Obj& p) {
            // The check is needed because the current index can lie outside the table: a table may
            // be empty, or have been replaced by a shorter one after the index was set.
            if (p.current >= p.table.size()) return kOutOfRange;
            bodyWriteText(out, entryText(p.table[p.current], length));
            return kTdOK;
        });
    }
};
tERR indexFor(void* h, double v, uint16_t* out) {
    return withPrimitive(h, [&](Obj& p) {
        // nearest would answer 0 for an empty table, so that case is sorted out first. The current
        // position is not moved by this query.
        if (p.table.empty()) return kNotFound;
        put(out, uint16_t(nearest(p, v)));
        return kTdOK;
    });
}
REAL(TdPrimitiveControlGetIndexForValueInt32V21) { static E call(H h, I v, PW out) { return indexFor(h, v, out); } };
REAL(TdPrimitiveControlGetIndexForValueFloatV21) { static E call(H h, F v, PW out) { return indexFor(h, v, out); } };
REAL(TdPrimitiveControlGetIndexForValueString) {
    static E call(H h, SI value, SI, SI, PW out) {
        // Read before the lock is taken, as it needs nothing of the state.
        const std::wstring v = bodyText(value);
        return withPrimitive(h, [&](Obj& p) {
            // The first entry wins when several match in any of their three texts. Only stored
            // texts are compared, so a number that entryText would show for an entry without text
            // is not found by it.
            for (uint32_t i = 0; i < p.table.size(); ++i)
                if (p.table[i].text4 == v || p.table[i].text8 == v || p.table[i].textLong == v) return put(out, uint16_t(i)), kTdOK;
            return kNotFound;
        });
    }
};
REAL(TdPrimitiveControlFreeze) { static E call(H h) { return freeze(h, 1); } };
REAL(TdPrimitiveControlThaw) { static E call(H h) { return freeze(h, -1); } };
REAL(TdPrimitiveControlRefresh) { static E call(H h) { return refresh(h); } };
REAL(TdPrimitiveControlSetPersistenceID) { static E call(H h, SI v) { return setText(h, v, &Obj::persistenceId); } };
REAL(TdPrimitiveControlGetIdV21) {
    // The position within the control that made the primitive; one made by the client on its own
    // keeps 0.
    static E call(H h, PU out) { return withPrimitive(h, [&](Obj& p) { return put(out, p.primitiveIndex), kTdOK; }); }
};
REAL(TdPrimitiveControlGetParent) {
    static E call(H h, PH out) {
        return withPrimitive(h, [&](Obj& p) {
            Obj* c = S().find(p.parent, Kind::Control);
            // Null for a primitive that no control owns.
            put(out, c ? c->client : nullptr);
            return kTdOK;
        });
    }
};
REAL(TdPrimitiveKnobSetPositionRingModeV21) {
    static E call(H h, I mode) { return withPrimitive(h, [&](Obj& p) { return p.ringMode = mode, kTdOK; }); }
};
REAL(TdPrimitiveKnobGetPositionRingModeV21) {
    static E call(H h, PI out) { return withPrimitive(h, [&](Obj& p) { return put(out, p.ringMode), kTdOK; }); }
};
REAL(TdPrimitiveSwitchSetSwitchModeV21) {
    // Kept apart from the switchMode of a control, so setting one does not show in the other.
    static E call(H h, I mode) { return withPrimitive(h, [&](Obj& p) { return p.primitiveSwitchMode = mode, kTdOK; }); }
};
REAL(TdPrimitiveSwitchGetSwitchModeV21) {
    static E call(H h, PI out) { return withPrimitive(h, [&](Obj& p) { return put(out, p.primitiveSwitchMode), kTdOK; }); }
};

// Primitives the client makes on their own, and every kind's type.
#define ZTDD_PRIMITIVE_KIND(K, CODE) \
    REAL(K##Constructor) { \
        static H call(H client) { \
            Lock l(S().m); \
            Obj& p = S().make(Kind::Primitive, #K, client); \
            p.code = CODE; \
            return p.handle; \
        } \
    }; \
    REAL(K##Destructor) { \
        static E call(H h) { return destroyObject(h, Kind::Primitive); } \
    }; \
    REAL(K##GetTypeV21) { \
        static E call(H h, PI out) { \
            return withPrimitive(h, [&](Obj& p) { return put(out, p.code), kTdOK; }); \
        } \
    };
// These primitives get their client pointer at once and have no parent. Each code must be the one
// primitiveClass gives for the same name.
ZTDD_PRIMITIVE_KIND(TdPrimitiveAutomationStatus, 0)
ZTDD_PRIMITIVE_KIND(TdPrimitiveBitmapDisplay, 1)
ZTDD_PRIMITIVE_KIND(TdPrimitiveGraph, 2)
ZTDD_PRIMITIVE_KIND(TdPrimitiveJoystick, 3)
ZTDD_PRIMITIVE_KIND(TdPrimitiveKnob, 4)
ZTDD_PRIMITIVE_KIND(TdPrimitiveLed, 5)
ZTDD_PRIMITIVE_KIND(TdPrimitiveMeter, 6)
ZTDD_PRIMITIVE_KIND(TdPrimitiveSlider, 7)
ZTDD_PRIMITIVE_KIND(TdPrimitiveSwitch, 8)
ZTDD_PRIMITIVE_KIND(TdPrimitiveTextDisplay, 10)
ZTDD_PRIMITIVE_KIND(TdPrimitiveTrackball, 12)
ZTDD_PRIMITIVE_KIND(TdPrimitiveWheel, 13)

// The table manager's own object.
REAL(TdTableManagerConstructor) {
    static H call(H client) {
        Lock l(S().m);
        return S().make(Kind::TableManager, "TdTableManager", client).handle;
    }
};

// ---- Dispatch --------------------------------------------------------------------------------------

template <Entry E, typename R, typename... A>
R enter(A... a) {
    // Built from the arguments as they arrive, before anything is written: the entry's name, then
    // one tagged value per argument, such as "TdNodeRefresh p:1f" for handle 0x1f.
    std::string line = entryName(E);
    ((line += ' ', line += fmt(a)), ...);
    // A script replaces the entry's behaviour altogether: a scripted constructor makes no object
    // and a scripted setter stores nothing. The mutex is not held at this level, so Impl's call
    // can take it.
    if (std::optional<Script> script = S().record(E, std::move(line))) {
        // Outputs are served from left to right, which the comma fold guarantees, so the script's
        // first item goes to the first output parameter.
        Cursor cursor{*script};
        (void)cursor;
        (applyOut(a, cursor), ...);
        // Only entries that return tERR can pass on the scripted status. Others return a zero
        // value, such as a null handle or false, or nothing when they are void.
        if constexpr (std::is_same_v<R, tERR>)
            return script->status;
        else if constexpr (!std::is_void_v<R>)
            return R{};
        else
            return;
    }
    // Decided at compile time for each entry: without a specialization Impl has no call, and the
    // entry answers with a zero value and leaves its outputs alone.
    if constexpr (requires { &Impl<E>::call; }) {
        // Without this check a call with slightly different parameter types would still compile
        // through implicit conversions and could cut values short.
        static_assert(std::is_same_v<decltype(&Impl<E>::call), R (*)(A...)>, "the double's signature of an entry");
        return Impl<E>::call(a...);
    } else if constexpr (!std::is_void_v<R>) {
        return R{};
    }
}

}  // namespace
}  // namespace ztdd

using namespace NTandel::abi;

// extern "C" keeps the plain entry name, so the library's symbols can be found by it, and the
// visibility attribute exports them even when the build hides symbols by default.
#define ZTDD_EXPORT(name, result, ...) \
    extern "C" __attribute__((visibility("default"))) result name(TD_PARAMS(__VA_ARGS__)) { \
        return ztdd::enter<ztdd::Entry::name, result>(TD_ARGS(__VA_ARGS__)); \
    }
// One exported function per row of the table, so a new row is logged and scriptable at once and
// needs an Impl just when it must do something.
TD_ALL_ENTRIES(ZTDD_EXPORT)
