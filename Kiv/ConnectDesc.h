// Kiv::EntityUriPath and Kiv::ConnectDesc: the connection descriptor that a
// writer hands to its demultiplexer when it opens a deferred-output record.
// The library only ever passes the empty one:
//
//   Kiv::ConnectDesc desc(Kiv::EntityUriPath(Kiv::String8()), Kiv::EntityUriPath(Kiv::String8()));
//   demux->createFlowOut(sa, desc, false, 0x7fffffff);
#pragma once

#include <utility>

#include "Kiv/String.h"

namespace Kiv {

class EntityUriPath {
public:
    explicit EntityUriPath(String8 path) noexcept : path_(std::move(path)) {}
    String8 const& path() const noexcept { return path_; }

private:
    String8 path_;
};

class ConnectDesc {
public:
    ConnectDesc(EntityUriPath local, EntityUriPath remote) noexcept
        : local_(std::move(local)), remote_(std::move(remote)) {}
    EntityUriPath const& local() const noexcept { return local_; }
    EntityUriPath const& remote() const noexcept { return remote_; }

    // The descriptor of two empty paths, the only one the writers pass.
    static ConnectDesc empty() { return ConnectDesc(EntityUriPath(String8()), EntityUriPath(String8())); }

private:
    EntityUriPath local_;
    EntityUriPath remote_;
};

}  // namespace Kiv
