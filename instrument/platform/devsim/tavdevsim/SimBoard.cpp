/*
 * Answers a program's file calls from device models: open picks a model by path and stores a
 * Handle under a real kernel descriptor, and later calls find that Handle by number. Descriptors
 * it does not know, and paths outside the board's, go to Backend. m_mutex guards the tables and
 * GPIO lines, m_edgeMutex the sending of edges, and m_logMutex the transaction log; m_edgeMutex is
 * taken before m_mutex when both are needed. Model transfers run without m_mutex, so a model can
 * call back into the board.
 */
#include "tavdevsim/SimBoard.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/spi/spidev.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tavdevsim {

namespace {

const std::string c_gpioBase = "/sys/class/gpio";

// Lets a method refuse a call in one statement, with the -1 and errno of a system call. Models
// answer negative error numbers instead, which the callers here negate before passing them in.
int fail(int error)
{
    errno = error;
    return -1;
}

// The text a sysfs write carries: up to a NUL or a trailing new line.
std::string attributeText(const void* buffer, std::size_t count)
{
    std::string text(static_cast<const char*>(buffer), count);
    text = text.substr(0, text.find('\0'));
    // Blanks go too, so "1 \n" becomes "1", and a lone new line becomes an empty text, which the
    // writers below refuse.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// -1 means that the path is no I2C bus, and open goes on to the other kinds of device.
int busOfPath(const std::string& path)
{
    if (path == "/dev/i2c-0") {
        return 0;
    }
    if (path == "/dev/i2c-1") {
        return 1;
    }
    if (path == "/dev/i2c-efi") {
        return SimBoard::c_efiBus;
    }
    return -1;
}

} // namespace

// One line's state as sysfs shows it. gpioLineLocked creates it on first mention, and it outlives
// an unexport, so its level and counts carry over to the next export. m_mutex guards it.
struct SimBoard::GpioLine
{
    unsigned number = 0;
    bool exported = false;
    std::string direction = "in";
    std::string edge = "none";
    int level = 0;
    bool failReads = false;
    bool failEdge = false;
    // Accepted writes per attribute name; a refused write does not count.
    std::map<std::string, int> writes;
    std::shared_ptr<GpioLineModel> model;
    // The open value files, whose peers an edge goes to.
    std::vector<std::shared_ptr<Handle>> valueReaders;
};

// What a descriptor stands for. It is shared, so a call already under way keeps its handle when
// another thread closes the descriptor.
struct SimBoard::Handle
{
    enum Kind { GpioExport, GpioUnexport, GpioDirection, GpioEdge, GpioValue, I2c, Spi, Char, Uio, Mem };
    Kind kind;
    unsigned gpio = 0;
    // Position for plain reads of a GPIO file; pread brings its own and leaves this alone.
    off_t offset = 0;
    // The board's end of a value file's socket pair, and -1 for the other kinds; close and the
    // destructor rely on that to know what to close.
    int peer = -1;
    // Edges sent to a value file's peer since its last read took them: a read with none left to take
    // makes no system call.
    std::atomic<unsigned> edges{0};
    int bus = -1;
    // Stays -1 until the program selects an address. No slave is placed at -1, so reads and writes
    // before that answer ENXIO.
    int address = -1;
    std::uint8_t spiMode = 0;
    std::uint8_t spiBits = 8;
    // Used for transfers that give no speed of their own.
    std::uint32_t spiSpeed = 500000;
    std::shared_ptr<SpiDeviceModel> spi;
    std::shared_ptr<CharDeviceModel> device;
    std::shared_ptr<UioModel> uio;
};

SimBoard::SimBoard()
{
    // This file plays physical memory: the models' windows and the program's /dev/mem mappings
    // share its pages. ftruncate only sets the size, and pages take up memory once touched.
    m_memoryFd = memfd_create("tavdevsim-mem", MFD_CLOEXEC);
    if (m_memoryFd < 0 || ftruncate(m_memoryFd, static_cast<off_t>(c_memorySize)) != 0) {
        throw std::runtime_error(std::string("simulated board: no memory file: ") + std::strerror(errno));
    }
}

SimBoard::~SimBoard()
{
    // Threads use the pty masters and mapped windows, so they must have ended before either is
    // released.
    m_stop.store(true);
    for (auto& thread : m_threads) {
        thread.join();
    }
    for (const auto& [fd, handle] : m_handles) {
        if (handle->peer >= 0) {
            ::close(handle->peer);
        }
    }
    for (const auto& [path, uio] : m_uio) {
        ::close(uio.master);
    }
    for (const auto& [base, size] : m_windows) {
        munmap(base, size);
    }
    ::close(m_memoryFd);
}

void SimBoard::startThread(std::function<void(const std::atomic<bool>& stop)> body)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    // The body receives the stop flag by reference and has to return once it is set, or the join
    // in the destructor waits forever.
    m_threads.emplace_back([this, body = std::move(body)] { body(m_stop); });
}

void SimBoard::addI2cSlave(int bus, std::uint8_t address, std::shared_ptr<I2cSlaveModel> model)
{
    // Attached without m_mutex, because attach may call the board back, for example to start a
    // thread, and that takes the same lock. It also comes before the table entry, so no transfer
    // reaches a model that is not attached.
    model->attach(*this, bus, address);
    std::lock_guard<std::mutex> hold(m_mutex);
    // A second model at the same place replaces the first, also for descriptors already open,
    // since the slave is looked up on each call.
    m_i2c[{bus, address}] = std::move(model);
}

void SimBoard::removeI2cSlave(int bus, std::uint8_t address)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_i2c.erase({bus, address});
}

void SimBoard::setI2cAddressBusy(int bus, std::uint8_t address, bool busy)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_busy[{bus, address}] = busy;
}

void SimBoard::addSpiDevice(const std::string& path, std::shared_ptr<SpiDeviceModel> model)
{
    model->attach(*this);
    std::lock_guard<std::mutex> hold(m_mutex);
    // Unlike an I2C slave, an SPI model is held by the handle from open on; replacing it affects
    // later opens only.
    m_spi[path] = std::move(model);
}

void SimBoard::addCharDevice(const std::string& path, std::shared_ptr<CharDeviceModel> model)
{
    model->attach(*this);
    std::lock_guard<std::mutex> hold(m_mutex);
    m_char[path] = std::move(model);
}

void SimBoard::addGpioModel(unsigned number, std::shared_ptr<GpioLineModel> model)
{
    model->attach(*this, number);
    std::lock_guard<std::mutex> hold(m_mutex);
    GpioLine* const line = gpioLineLocked(number);
    line->model = std::move(model);
}

void SimBoard::addMemoryWindow(std::uint64_t start, std::size_t size,
                               std::shared_ptr<MemoryWindowModel> model)
{
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    // mmap needs a page-aligned offset. With 4096-byte pages, a window of 0x100 bytes at
    // 0xFF270010 maps 0x110 bytes from 0xFF270000, and the model is given the address 0x10 into
    // them.
    const std::uint64_t aligned = start & ~(page - 1);
    const std::size_t length = static_cast<std::size_t>(start - aligned) + size;
    void* base =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, m_memoryFd, static_cast<off_t>(aligned));
    if (base == MAP_FAILED) {
        throw std::runtime_error("simulated board: memory window not mapped");
    }
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_windows.emplace_back(base, length);
        // Kept alongside the mapping because a model's thread may use the model until the
        // destructor has joined it.
        m_windowModels.push_back(model);
    }
    model->attach(*this, static_cast<volatile std::uint8_t*>(base) + (start - aligned), size);
}

void SimBoard::addUio(const std::string& path, std::shared_ptr<UioModel> model)
{
    // The model holds the master and the program opens the slave, so an interrupt count written by
    // the model makes the program's descriptor readable, as on a real UIO device.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        throw std::runtime_error("simulated board: no pty for " + path);
    }
    // Copied at once, as ptsname returns a buffer that its next call overwrites.
    const std::string slavePath = ptsname(master);
    // Raw both ways, so interrupt counts pass as they are.
    const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    // The settings belong to the pty and last after this descriptor closes, because the master
    // stays open. Without them the terminal layer would translate or hold back bytes of a binary
    // count.
    if (slave >= 0) {
        termios settings{};
        tcgetattr(slave, &settings);
        cfmakeraw(&settings);
        tcsetattr(slave, TCSANOW, &settings);
        ::close(slave);
    }
    model->attach(*this, master);
    std::lock_guard<std::mutex> hold(m_mutex);
    m_uio[path] = Uio{std::move(model), master, slavePath};
}

void SimBoard::exportGpio(unsigned number, const std::string& direction)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    GpioLine* const line = gpioLineLocked(number);
    // Unlike the program's write to the export file, this may be repeated: it just sets the
    // direction again.
    line->exported = true;
    line->direction = direction;
}

void SimBoard::setGpioLevel(unsigned number, int level)
{
    {
        // A level that stays sends no edge: a model that restates its line's level takes one lock.
        std::lock_guard<std::mutex> hold(m_mutex);
        if (gpioLineLocked(number)->level == (level ? 1 : 0)) {
            return;
        }
    }
    // Held from the level change to the last send, so edges leave in the order of the changes and
    // close cannot take a peer away in between.
    std::lock_guard<std::mutex> sending(m_edgeMutex);
    std::vector<std::shared_ptr<Handle>> readers;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        GpioLine* const line = gpioLineLocked(number);
        // Read again, since another thread may have changed the level between the two locks; if it
        // already matches, no edge results.
        const int previous = line->level;
        line->level = level ? 1 : 0;
        readers = edgeReadersLocked(*line, previous);
    }
    // Sent without m_mutex: a woken reader reads the value at once, which takes m_mutex.
    const char mark = '!';
    // Out-of-band data wakes a poll for POLLPRI, which is how sysfs reports an edge. A full socket
    // drops the mark rather than blocking the model.
    for (const auto& reader : readers) {
        // Counted before it is sent, so a reader woken by the mark cannot find a count of zero and
        // skip the draining.
        reader->edges.fetch_add(1);
        ::send(reader->peer, &mark, 1, MSG_OOB | MSG_DONTWAIT | MSG_NOSIGNAL);
    }
}

// The caller must hold m_mutex. A line that was not known yet starts unexported, as an input at
// level 0.
SimBoard::GpioLine* SimBoard::gpioLineLocked(unsigned number)
{
    auto& line = m_gpio[number];
    if (!line) {
        line = std::make_shared<GpioLine>();
        line->number = number;
    }
    return line.get();
}

std::vector<std::shared_ptr<SimBoard::Handle>> SimBoard::edgeReadersLocked(const GpioLine& line, int previous)
{
    const bool rising = previous == 0 && line.level == 1;
    const bool falling = previous == 1 && line.level == 0;
    const bool wanted = (line.edge == "rising" && rising) || (line.edge == "falling" && falling) ||
                        (line.edge == "both" && (rising || falling));
    // The readers are copied as shared pointers, so the sender can use them after m_mutex is
    // released. Edge "none" matches neither direction and gives an empty list.
    return wanted ? line.valueReaders : std::vector<std::shared_ptr<Handle>>();
}

int SimBoard::gpioLevel(unsigned number) const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto it = m_gpio.find(number);
    // An unknown line reads as 0 and is not created by asking.
    return it == m_gpio.end() ? 0 : it->second->level;
}

bool SimBoard::gpioExported(unsigned number) const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto it = m_gpio.find(number);
    return it != m_gpio.end() && it->second->exported;
}

std::string SimBoard::gpioDirection(unsigned number) const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto it = m_gpio.find(number);
    return it == m_gpio.end() ? std::string() : it->second->direction;
}

std::string SimBoard::gpioEdge(unsigned number) const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto it = m_gpio.find(number);
    return it == m_gpio.end() ? std::string() : it->second->edge;
}

void SimBoard::failGpioReads(unsigned number, bool failReads)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    GpioLine* const line = gpioLineLocked(number);
    line->failReads = failReads;
}

void SimBoard::failGpioEdgeWrites(unsigned number, bool failEdge)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    GpioLine* const line = gpioLineLocked(number);
    line->failEdge = failEdge;
}

int SimBoard::gpioWrites(unsigned number, const std::string& attribute) const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto it = m_gpio.find(number);
    if (it == m_gpio.end()) {
        return 0;
    }
    const auto count = it->second->writes.find(attribute);
    return count == it->second->writes.end() ? 0 : count->second;
}

std::vector<Transaction> SimBoard::transactions() const
{
    std::lock_guard<std::mutex> hold(m_logMutex);
    std::vector<Transaction> transactions;
    transactions.reserve(m_records.size());
    // The bytes of all records lie end to end, so each record's length says where the next begins:
    // lengths 3, 0 and 2 give the ranges 0 to 3, an empty one, and 3 to 5.
    auto bytes = m_recordBytes.begin();
    for (const Record& record : m_records) {
        const auto end = bytes + static_cast<std::ptrdiff_t>(record.length);
        transactions.push_back({record.kind, record.bus, record.address, {bytes, end}, record.result});
        bytes = end;
    }
    return transactions;
}

void SimBoard::clearTransactions()
{
    std::lock_guard<std::mutex> hold(m_logMutex);
    m_records.clear();
    m_recordBytes.clear();
}

void SimBoard::record(Transaction::Kind kind, int bus, int address, const std::uint8_t* bytes,
                      std::size_t count, int result)
{
    // Both containers grow under one lock; if they got out of step, transactions would cut the
    // bytes at the wrong places.
    std::lock_guard<std::mutex> hold(m_logMutex);
    m_records.push_back({kind, bus, address, result, count});
    m_recordBytes.insert(m_recordBytes.end(), bytes, bytes + count);
}

// Finds the handle and, for an I2C descriptor, its slave under a single lock. The shared pointers
// keep both alive if the descriptor is closed or the slave removed during the call. A null result
// means that the descriptor is not the board's.
std::shared_ptr<SimBoard::Handle> SimBoard::handleOf(int fd, std::shared_ptr<I2cSlaveModel>* i2cModel) const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto it = m_handles.find(fd);
    if (it == m_handles.end()) {
        return nullptr;
    }
    if (i2cModel != nullptr && it->second->kind == Handle::I2c) {
        const auto model = m_i2c.find({it->second->bus, it->second->address});
        if (model != m_i2c.end()) {
            *i2cModel = model->second;
        }
    }
    return it->second;
}

int SimBoard::openGpio(const std::string& path, int flags)
{
    auto handle = std::make_shared<Handle>();
    const std::string rest = path.substr(c_gpioBase.size());
    int fd = -1;
    std::lock_guard<std::mutex> hold(m_mutex);
    if (rest == "/export" || rest == "/unexport") {
        handle->kind = rest == "/export" ? Handle::GpioExport : Handle::GpioUnexport;
    } else {
        unsigned number = 0;
        char attribute[16] = {};
        // "/gpio504/value" gives 504 and "value". The limit of 15 characters leaves room for the
        // terminating NUL.
        if (std::sscanf(rest.c_str(), "/gpio%u/%15s", &number, attribute) != 2) {
            return fail(ENOENT);
        }
        const auto it = m_gpio.find(number);
        // Attribute files exist only while the line is exported, as in sysfs.
        if (it == m_gpio.end() || !it->second->exported) {
            return fail(ENOENT);
        }
        handle->gpio = number;
        const std::string name = attribute;
        if (name == "direction") {
            handle->kind = Handle::GpioDirection;
        } else if (name == "edge") {
            handle->kind = Handle::GpioEdge;
        } else if (name == "value") {
            handle->kind = Handle::GpioValue;
            int pair[2];
            // The program gets one end to poll and the board keeps the other to send edges. The
            // level itself never passes through the socket; it is read from the line.
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
                return -1;
            }
            if (flags & O_NONBLOCK) {
                fcntl(pair[0], F_SETFL, O_NONBLOCK);
            }
            fd = pair[0];
            handle->peer = pair[1];
            it->second->valueReaders.push_back(handle);
        } else {
            return fail(ENOENT);
        }
    }
    if (fd < 0) {
        // The remaining GPIO files need only a unique number that can be closed, so an eventfd
        // holds the place.
        fd = eventfd(0, EFD_CLOEXEC);
        if (fd < 0) {
            return -1;
        }
    }
    m_handles[fd] = std::move(handle);
    return fd;
}

int SimBoard::open(const char* path, int flags, mode_t mode)
{
    // A null path becomes an empty name, matches no device and reaches Backend as the original
    // pointer.
    const std::string name = path ? path : "";
    if (name.compare(0, c_gpioBase.size(), c_gpioBase) == 0) {
        return openGpio(name, flags);
    }
    auto handle = std::make_shared<Handle>();
    int fd = -1;
    const int bus = busOfPath(name);
    if (bus >= 0) {
        handle->kind = Handle::I2c;
        handle->bus = bus;
    } else if (name == "/dev/mem") {
        handle->kind = Handle::Mem;
        // A duplicate of the memory file, so a mapping at a physical address reaches the same
        // bytes as the model's window there, and closing it leaves the board's own descriptor
        // open.
        fd = fcntl(m_memoryFd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            return -1;
        }
    } else {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (const auto spi = m_spi.find(name); spi != m_spi.end()) {
            handle->kind = Handle::Spi;
            handle->spi = spi->second;
        } else if (const auto device = m_char.find(name); device != m_char.end()) {
            handle->kind = Handle::Char;
            handle->device = device->second;
            // A device with a readiness descriptor hands the program a duplicate to poll; closing
            // that does not close the model's.
            if (const int ready = device->second->readinessFd(); ready >= 0) {
                fd = fcntl(ready, F_DUPFD_CLOEXEC, 0);
                if (fd < 0) {
                    return -1;
                }
            }
        } else if (const auto uio = m_uio.find(name); uio != m_uio.end()) {
            handle->kind = Handle::Uio;
            handle->uio = uio->second.model;
            // O_CREAT is removed because open would then need a mode argument. O_NOCTTY keeps the
            // pty from becoming the program's controlling terminal.
            fd = ::open(uio->second.slavePath.c_str(), (flags & ~O_CREAT) | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                return -1;
            }
        } else if (name.compare(0, 5, "/dev/") == 0 || name.compare(0, 5, "/sys/") == 0) {
            // No device of the board: as on a board without it.
            return fail(ENOENT);
        } else {
            return Backend::open(path, flags, mode);
        }
    }
    if (fd < 0) {
        fd = eventfd(0, EFD_CLOEXEC);
        if (fd < 0) {
            return -1;
        }
    }
    // Copied because the handle is moved into the table next. The model is told only after the
    // lock is released and the descriptor is known.
    const auto device = handle->device;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_handles[fd] = std::move(handle);
    }
    if (device) {
        device->opened();
    }
    return fd;
}

int SimBoard::close(int fd)
{
    std::shared_ptr<Handle> handle;
    {
        // No edge is on its way to the peer when it closes, nor to a descriptor that reuses its number.
        std::lock_guard<std::mutex> sending(m_edgeMutex);
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            const auto it = m_handles.find(fd);
            if (it != m_handles.end()) {
                handle = it->second;
                // Removed before the descriptor closes: once closed, its number can be given out
                // again by another thread's open, and erasing later would remove that new handle.
                m_handles.erase(it);
                if (handle->peer >= 0) {
                    const auto line = m_gpio.find(handle->gpio);
                    if (line != m_gpio.end()) {
                        auto& readers = line->second->valueReaders;
                        readers.erase(std::remove(readers.begin(), readers.end(), handle), readers.end());
                    }
                }
            }
        }
        if (handle && handle->peer >= 0) {
            ::close(handle->peer);
        }
    }
    const int result = ::close(fd);
    // Told last and without locks, so the model can call the board from here.
    if (handle && handle->device) {
        handle->device->closed();
    }
    return result;
}

ssize_t SimBoard::gpioRead(Handle& handle, void* buffer, std::size_t count, off_t offset)
{
    std::string text;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        const auto it = m_gpio.find(handle.gpio);
        if (it == m_gpio.end()) {
            return fail(ENODEV);
        }
        GpioLine& line = *it->second;
        switch (handle.kind) {
        case Handle::GpioDirection:
            text = line.direction + "\n";
            break;
        case Handle::GpioEdge:
            text = line.edge + "\n";
            break;
        case Handle::GpioValue:
            if (line.failReads) {
                return fail(EIO);
            }
            text = line.level ? "1\n" : "0\n";
            break;
        default:
            return fail(EINVAL);
        }
    }
    // A plain read at the end gives 0: "1\n" is delivered once as two bytes, and a program that
    // wants a fresh level uses pread at offset 0.
    if (offset >= static_cast<off_t>(text.size())) {
        return 0;
    }
    const std::size_t n = std::min(count, text.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, text.data() + offset, n);
    return static_cast<ssize_t>(n);
}

ssize_t SimBoard::gpioWrite(Handle& handle, const void* buffer, std::size_t count)
{
    const std::string text = attributeText(buffer, count);
    std::shared_ptr<GpioLineModel> model;
    int level = -1;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (handle.kind == Handle::GpioExport || handle.kind == Handle::GpioUnexport) {
            char* end = nullptr;
            const unsigned long number = std::strtoul(text.c_str(), &end, 10);
            // The whole text must be a number. Empty text needs its own test, because strtoul then
            // stops at the NUL and looks complete.
            if (text.empty() || *end != '\0') {
                return fail(EINVAL);
            }
            GpioLine* const line = gpioLineLocked(static_cast<unsigned>(number));
            if (handle.kind == Handle::GpioExport) {
                if (line->exported) {
                    return fail(EBUSY);
                }
                line->exported = true;
                // A new export starts as an input without edges, whatever an earlier user had set;
                // the level is kept.
                line->direction = "in";
                line->edge = "none";
            } else {
                if (!line->exported) {
                    return fail(EINVAL);
                }
                line->exported = false;
            }
            return static_cast<ssize_t>(count);
        }
        const auto it = m_gpio.find(handle.gpio);
        if (it == m_gpio.end()) {
            return fail(ENODEV);
        }
        GpioLine& line = *it->second;
        switch (handle.kind) {
        case Handle::GpioDirection:
            if (text == "in" || text == "out") {
                line.direction = text;
            } else if (text == "high" || text == "low") {
                // "high" and "low" switch to output and set the level in one step. This does not
                // go to the line's model, which hears of value writes only.
                line.direction = "out";
                line.level = text == "high" ? 1 : 0;
            } else {
                return fail(EINVAL);
            }
            ++line.writes["direction"];
            break;
        case Handle::GpioEdge:
            if (line.failEdge) {
                return fail(EIO);
            }
            if (text != "none" && text != "rising" && text != "falling" && text != "both") {
                return fail(EINVAL);
            }
            line.edge = text;
            ++line.writes["edge"];
            break;
        case Handle::GpioValue:
            if (line.direction != "out") {
                return fail(EPERM);
            }
            if (text != "0" && text != "1") {
                return fail(EINVAL);
            }
            // The program's own write changes the level without sending an edge; edges come from
            // setGpioLevel.
            line.level = text == "1" ? 1 : 0;
            level = line.level;
            model = line.model;
            ++line.writes["value"];
            break;
        default:
            return fail(EINVAL);
        }
    }
    // Called after m_mutex is released, so the model can answer by setting another line's level.
    if (model) {
        model->valueWritten(level);
    }
    return static_cast<ssize_t>(count);
}

int SimBoard::i2cTransfer(int bus, int address, bool reading, std::uint8_t* data, std::size_t length)
{
    std::shared_ptr<I2cSlaveModel> model;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        const auto it = m_i2c.find({bus, address});
        if (it != m_i2c.end()) {
            model = it->second;
        }
    }
    return i2cTransferTo(model, bus, address, reading, data, length);
}

int SimBoard::i2cTransferTo(const std::shared_ptr<I2cSlaveModel>& model, int bus, int address, bool reading,
                            std::uint8_t* data, std::size_t length)
{
    // A longer transfer is cut, not refused: 10000 bytes become 8192, and the caller sees the
    // short count.
    const std::size_t clamped = std::min<std::size_t>(length, 8192);
    const int result = !model ? -ENXIO : reading ? model->read(data, clamped) : model->write(data, clamped);
    // A write is logged with all its bytes even if the slave refuses it; a read only with the
    // bytes it gave, so a failed read has an empty record with its error.
    const std::size_t shown = !reading ? clamped : result > 0 ? static_cast<std::size_t>(result) : 0;
    record(reading ? Transaction::I2cRead : Transaction::I2cWrite, bus, address, data, shown, result);
    return result < 0 ? fail(-result) : result;
}

int SimBoard::i2cIoctl(Handle& handle, unsigned long request, unsigned long argument)
{
    switch (request) {
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE: {
        if (argument > 0x7f) {
            return fail(EINVAL);
        }
        std::lock_guard<std::mutex> hold(m_mutex);
        const auto busy = m_busy.find({handle.bus, static_cast<int>(argument)});
        // A busy address refuses I2C_SLAVE only, as if a kernel driver held it; I2C_SLAVE_FORCE
        // gets through.
        if (request == I2C_SLAVE && busy != m_busy.end() && busy->second) {
            return fail(EBUSY);
        }
        handle.address = static_cast<int>(argument);
        return 0;
    }
    case I2C_FUNCS:
        *reinterpret_cast<unsigned long*>(argument) = I2C_FUNC_I2C;
        return 0;
    // Accepted without effect, so that programs which set them carry on.
    case I2C_RETRIES:
    case I2C_TIMEOUT:
        return 0;
    case I2C_RDWR: {
        auto* data = reinterpret_cast<i2c_rdwr_ioctl_data*>(argument);
        if (data == nullptr || data->nmsgs > I2C_RDWR_IOCTL_MAX_MSGS) {
            return fail(EINVAL);
        }
        // Lengths are checked for the whole batch first, so a batch with one oversized message
        // reaches no slave at all.
        for (unsigned i = 0; i < data->nmsgs; ++i) {
            if (data->msgs[i].len > 8192) {
                return fail(EINVAL);
            }
        }
        for (unsigned i = 0; i < data->nmsgs; ++i) {
            const i2c_msg& message = data->msgs[i];
            // The address comes from the message, not from the one selected on the descriptor. A
            // failure ends the batch with errno already set, while earlier messages have taken
            // effect.
            const int result = i2cTransfer(handle.bus, message.addr, (message.flags & I2C_M_RD) != 0,
                                           message.buf, message.len);
            if (result < 0) {
                return -1;
            }
        }
        return static_cast<int>(data->nmsgs);
    }
    default:
        return fail(ENOTTY);
    }
}

int SimBoard::spiIoctl(Handle& handle, unsigned long request, unsigned long argument)
{
    void* pointer = reinterpret_cast<void*>(argument);
    // Mode and word size are only stored and read back; of these settings, the speed alone reaches
    // the model.
    switch (request) {
    case SPI_IOC_WR_MODE:
        handle.spiMode = *static_cast<std::uint8_t*>(pointer);
        return 0;
    case SPI_IOC_RD_MODE:
        *static_cast<std::uint8_t*>(pointer) = handle.spiMode;
        return 0;
    case SPI_IOC_WR_BITS_PER_WORD:
        handle.spiBits = *static_cast<std::uint8_t*>(pointer);
        return 0;
    case SPI_IOC_RD_BITS_PER_WORD:
        *static_cast<std::uint8_t*>(pointer) = handle.spiBits;
        return 0;
    case SPI_IOC_WR_MAX_SPEED_HZ:
        handle.spiSpeed = *static_cast<std::uint32_t*>(pointer);
        return 0;
    case SPI_IOC_RD_MAX_SPEED_HZ:
        *static_cast<std::uint32_t*>(pointer) = handle.spiSpeed;
        return 0;
    default:
        break;
    }
    // A transfer request carries its size in the request number, so it has no single value to
    // switch on and its parts are compared. Two 32-byte records make a size of 64, which gives two
    // transfers.
    if (_IOC_TYPE(request) != SPI_IOC_MAGIC || _IOC_NR(request) != 0 || _IOC_DIR(request) != _IOC_WRITE ||
        _IOC_SIZE(request) % sizeof(spi_ioc_transfer) != 0) {
        return fail(ENOTTY);
    }
    const std::size_t records = _IOC_SIZE(request) / sizeof(spi_ioc_transfer);
    const auto* transfers = static_cast<const spi_ioc_transfer*>(pointer);
    int total = 0;
    for (std::size_t i = 0; i < records; ++i) {
        const spi_ioc_transfer& t = transfers[i];
        const auto* tx = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(t.tx_buf));
        auto* rx = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(t.rx_buf));
        std::vector<std::uint8_t> zeros;
        // As with spidev, a missing transmit buffer sends zeros and a missing receive buffer drops
        // the answer. Both vectors must live until the transfer is recorded.
        if (!tx) {
            zeros.assign(t.len, 0);
            tx = zeros.data();
        }
        std::vector<std::uint8_t> sink;
        if (!rx) {
            sink.resize(t.len);
            rx = sink.data();
        }
        const int result = handle.spi->transfer(tx, rx, t.len, t.speed_hz ? t.speed_hz : handle.spiSpeed);
        // The log holds the bytes sent, not the answer, and is written before the result is
        // checked so that failed transfers show too.
        record(Transaction::SpiTransfer, -1, -1, tx, t.len, result);
        if (result < 0) {
            return fail(-result);
        }
        // The ioctl returns the bytes of all records together, as spidev does.
        total += static_cast<int>(t.len);
    }
    return total;
}

ssize_t SimBoard::read(int fd, void* buffer, std::size_t count)
{
    std::shared_ptr<I2cSlaveModel> model;
    const auto handle = handleOf(fd, &model);
    if (!handle) {
        return Backend::read(fd, buffer, count);
    }
    switch (handle->kind) {
    case Handle::I2c:
        return i2cTransferTo(model, handle->bus, handle->address, true, static_cast<std::uint8_t*>(buffer),
                             count);
    case Handle::Char: {
        const ssize_t result = handle->device->read(buffer, count);
        // The model's negative error number becomes -1 with errno; the I2C path above has already
        // done this for itself.
        return result < 0 ? fail(static_cast<int>(-result)) : result;
    }
    // These descriptors are a real pty and a real memory file, so the plain system call does the
    // work.
    case Handle::Uio:
    case Handle::Mem:
        return Backend::read(fd, buffer, count);
    case Handle::GpioExport:
    case Handle::GpioUnexport:
    case Handle::Spi:
        return fail(EINVAL);
    default: {
        // The remaining kinds are the GPIO attribute files, which keep a position between reads.
        const ssize_t got = gpioRead(*handle, buffer, count, handle->offset);
        if (got > 0) {
            handle->offset += got;
        }
        return got;
    }
    }
}

ssize_t SimBoard::pread(int fd, void* buffer, std::size_t count, off_t offset)
{
    const auto handle = handleOf(fd);
    if (!handle) {
        return Backend::pread(fd, buffer, count, offset);
    }
    // Most useful when polling the level without edges: a count of zero skips the lock and the
    // system calls.
    if (handle->kind == Handle::GpioValue && handle->edges.load() != 0) {
        // Reading the value takes the pending edge, as sysfs does. Edges go out under m_edgeMutex: none
        // is then half sent, so every one counted is in the socket.
        std::lock_guard<std::mutex> sending(m_edgeMutex);
        handle->edges.store(0);
        char mark;
        while (::recv(fd, &mark, 1, MSG_OOB | MSG_DONTWAIT) > 0) {
        }
        // A newer out-of-band mark turns an older one into ordinary data, which would keep the
        // descriptor readable, so the rest of the stream is emptied too.
        char drain[64];
        while (::recv(fd, drain, sizeof drain, MSG_DONTWAIT) > 0) {
        }
    }
    switch (handle->kind) {
    case Handle::GpioDirection:
    case Handle::GpioEdge:
    case Handle::GpioValue:
        return gpioRead(*handle, buffer, count, offset);
    case Handle::Mem:
    case Handle::Uio:
        return Backend::pread(fd, buffer, count, offset);
    default:
        return fail(ESPIPE);
    }
}

ssize_t SimBoard::write(int fd, const void* buffer, std::size_t count)
{
    std::shared_ptr<I2cSlaveModel> model;
    const auto handle = handleOf(fd, &model);
    if (!handle) {
        return Backend::write(fd, buffer, count);
    }
    switch (handle->kind) {
    case Handle::I2c:
        // The const is cast away only because reads and writes share one function; in this
        // direction the bytes are only read.
        return i2cTransferTo(model, handle->bus, handle->address, false,
                             static_cast<std::uint8_t*>(const_cast<void*>(buffer)), count);
    case Handle::Char: {
        const ssize_t result = handle->device->write(buffer, count);
        return result < 0 ? fail(static_cast<int>(-result)) : result;
    }
    case Handle::Uio:
    case Handle::Mem:
        return Backend::write(fd, buffer, count);
    // Plain reads and writes are refused on an SPI descriptor; transfers go through ioctl.
    case Handle::Spi:
        return fail(EINVAL);
    default:
        return gpioWrite(*handle, buffer, count);
    }
}

int SimBoard::ioctl(int fd, unsigned long request, unsigned long argument)
{
    const auto handle = handleOf(fd);
    if (!handle) {
        return Backend::ioctl(fd, request, argument);
    }
    switch (handle->kind) {
    case Handle::I2c:
        return i2cIoctl(*handle, request, argument);
    case Handle::Spi:
        return spiIoctl(*handle, request, argument);
    case Handle::Char: {
        const int result = handle->device->ioctl(request, argument);
        return result < 0 ? fail(-result) : result;
    }
    case Handle::Uio:
    case Handle::Mem:
        return Backend::ioctl(fd, request, argument);
    default:
        return fail(ENOTTY);
    }
}

void* SimBoard::mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset)
{
    const auto handle = handleOf(fd);
    // An anonymous mapping with descriptor -1 has no handle and goes to Backend as well.
    if (!handle || handle->kind == Handle::Mem) {
        return Backend::mmap(address, length, protection, flags, fd, offset);
    }
    int file = -1;
    if (handle->kind == Handle::Char) {
        // The model names the file behind its mapping; a negative answer, or a kind that cannot be
        // mapped, ends in ENODEV.
        file = handle->device->mapFile(offset);
    } else if (handle->kind == Handle::Uio) {
        file = handle->uio->mapFile(offset);
    }
    if (file < 0) {
        // Set by hand because mmap reports failure with MAP_FAILED, not with the -1 that fail
        // returns.
        errno = ENODEV;
        return MAP_FAILED;
    }
    return ::mmap(address, length, protection, flags, file, offset);
}

} // namespace tavdevsim
