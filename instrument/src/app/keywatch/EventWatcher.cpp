/*
 * Polls one input device, reads a single event record per wake-up and prints the type, code and
 * value of those that pass both filters. After a successful open, only a poll error or an
 * incomplete read ends the loop.
 */
#include "keywatch/EventWatcher.h"

#include "tavutil/DevIo.h"

#include <fcntl.h>
#include <linux/input.h>

#include <cstdio>

namespace tgx::keywatch {

EventWatcher::EventWatcher(Settings settings) : m_settings(std::move(settings)) {}

int EventWatcher::run()
{
    const int fd = devio::open(m_settings.device.c_str(), O_RDONLY);
    if (fd < 0) {
        std::perror("failed to open event input device");
        return 1;
    }
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        // A time-out of -1 lets poll() wait without limit, so no marker lines appear.
        const int ready = devio::poll(&wait, 1, static_cast<int>(m_settings.timeoutMs));
        if (ready == 0) {
            std::printf("-\t-\t-\n");
            std::fflush(stdout);
            continue;
        }
        if (ready < 0) {
            std::perror("poll()");
            break;
        }
        input_event event{};
        if (devio::read(fd, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) {
            break;
        }
        // A negative filter lets every value through.
        if ((m_settings.type >= 0 && event.type != m_settings.type) ||
            (m_settings.code >= 0 && event.code != m_settings.code)) {
            continue;
        }
        std::printf("%u\t%u\t%d\n", event.type, event.code, event.value);
        // A pipe is fully buffered, so without the flush its reader would get lines late.
        std::fflush(stdout);
    }
    devio::close(fd);
    return 0;
}

} // namespace tgx::keywatch
