#pragma once

// Internal to the Firebird layer: a status object for one sequence of calls
// and the conversion of Firebird's exceptions into FbError. Only files that
// include the Firebird headers use it.

#include <firebird/Interface.h>

#include "FbClient.h"
#include "FbError.h"

namespace nrv::fbdetail {

class Status {
public:
    explicit Status(FbClient& client)
        : client_(client), status_(client.master()->getStatus()), wrapper_(status_) {}
    ~Status() { status_->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    Firebird::ThrowStatusWrapper* get() { return &wrapper_; }

    // The FbError for a caught Firebird exception.
    FbError error(const Firebird::FbException& e) {
        const intptr_t* v = e.getStatus()->getErrors();
        const long code = (v && v[0] == isc_arg_gds) ? static_cast<long>(v[1]) : 0;
        return FbError(engineStateInWords(client_.formatStatus(e.getStatus())), code);
    }

private:
    FbClient& client_;
    Firebird::IStatus* status_;
    Firebird::ThrowStatusWrapper wrapper_;
};

// Releases a reference-counted interface unless the call that ends its life
// (commit, free, close) already did.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    ~Ref() {
        if (p_) p_->release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref& operator=(T* p) {
        if (p_) p_->release();
        p_ = p;
        return *this;
    }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    // The interface is gone (released by Firebird itself).
    void forget() { p_ = nullptr; }

private:
    T* p_ = nullptr;
};

}  // namespace nrv::fbdetail
