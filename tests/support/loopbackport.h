#pragma once

namespace testsupport {

// A port on 127.0.0.1 where nothing listens now; a server started on it may still find it taken.
int unusedPort();

} // namespace testsupport
