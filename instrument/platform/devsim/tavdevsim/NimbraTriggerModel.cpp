#include "tavdevsim/NimbraTriggerModel.h"

#include "tavdevsim/SimBoard.h"

#include <poll.h>
#include <unistd.h>

namespace tavdevsim {

std::shared_ptr<NimbraTriggerModel> NimbraTriggerModel::placeOn(SimBoard& board)
{
    auto model = std::make_shared<NimbraTriggerModel>();
    board.addMemoryWindow(c_page, 0x1000, model);
    board.addUio(c_uioPath, model);
    return model;
}

void NimbraTriggerModel::attach(SimBoard&, volatile std::uint8_t* window, std::size_t)
{
    m_window = window;
}

void NimbraTriggerModel::attach(SimBoard& board, int masterFd)
{
    m_master = masterFd;
    board.startThread([this](const std::atomic<bool>& stop) {
        while (!stop.load()) {
            pollfd entry{m_master, POLLIN, 0};
            if (::poll(&entry, 1, 10) <= 0 || !(entry.revents & POLLIN)) {
                continue;
            }
            std::uint32_t word = 0;
            if (::read(m_master, &word, sizeof word) == sizeof word && word == 1) {
                std::lock_guard<std::mutex> hold(m_mutex);
                ++m_unmasks;
            }
        }
    });
}

void NimbraTriggerModel::fire()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    ++m_count;
    (void)!::write(m_master, &m_count, sizeof m_count);
}

unsigned NimbraTriggerModel::unmasks() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_unmasks;
}

std::uint32_t NimbraTriggerModel::word(unsigned offset) const
{
    return *reinterpret_cast<volatile std::uint32_t*>(m_window + offset);
}

void NimbraTriggerModel::setWord(unsigned offset, std::uint32_t value)
{
    *reinterpret_cast<volatile std::uint32_t*>(m_window + offset) = value;
}

} // namespace tavdevsim
