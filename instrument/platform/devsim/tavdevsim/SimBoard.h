#pragma once

#include "tavdevsim/DeviceModels.h"
#include "tavutil/DevIo.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavdevsim {

// One bus transaction as the board saw it.
struct Transaction
{
    enum Kind { I2cWrite, I2cRead, SpiTransfer };
    Kind kind;
    int bus;                         // I2C bus, -1 for SPI
    int address;                     // I2C address, -1 for SPI
    std::vector<std::uint8_t> bytes; // written, or read when the read succeeded
    int result;
};

// The simulated board of one test: the tgx::devio backend that answers the instrument code's device
// calls with real descriptors (eventfds, socket pairs, ptys, a sparse memory file) and the models placed
// on it. GPIO lines follow sysfs: export, direction, edge and value files under "/sys/class/gpio"; an
// edge reaches epoll as EPOLLPRI. I2C buses "/dev/i2c-0", "/dev/i2c-1" and "/dev/i2c-efi" (bus
// c_efiBus). Model threads end before the board does.
class SimBoard : public tgx::devio::Backend
{
public:
    static constexpr int c_efiBus = 255;
    static constexpr std::uint64_t c_memorySize = 1ull << 32;

    SimBoard();
    ~SimBoard() override;
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    // Placing models.
    void addI2cSlave(int bus, std::uint8_t address, std::shared_ptr<I2cSlaveModel> model);
    void removeI2cSlave(int bus, std::uint8_t address);
    void setI2cAddressBusy(int bus, std::uint8_t address, bool busy);
    void addSpiDevice(const std::string& path, std::shared_ptr<SpiDeviceModel> model);
    void addGpioModel(unsigned number, std::shared_ptr<GpioLineModel> model);
    void addMemoryWindow(std::uint64_t start, std::size_t size, std::shared_ptr<MemoryWindowModel> model);
    void addUio(const std::string& path, std::shared_ptr<UioModel> model);
    void addCharDevice(const std::string& path, std::shared_ptr<CharDeviceModel> model);

    // GPIO lines as the board's side sees them.
    void setGpioLevel(unsigned number, int level);
    int gpioLevel(unsigned number) const;
    bool gpioExported(unsigned number) const;
    std::string gpioDirection(unsigned number) const;
    std::string gpioEdge(unsigned number) const;
    void exportGpio(unsigned number, const std::string& direction);
    void failGpioReads(unsigned number, bool fail);
    void failGpioEdgeWrites(unsigned number, bool fail);
    // Count of writes to a line's attribute file ("direction", "edge", "value").
    int gpioWrites(unsigned number, const std::string& attribute) const;

    // Every bus transaction since the start or the last clear.
    std::vector<Transaction> transactions() const;
    void clearTransactions();

    // The memory file behind "/dev/mem".
    int memoryFd() const { return m_memoryFd; }

    // Runs a model's thread until the board ends; the flag turns true when it should stop.
    void startThread(std::function<void(const std::atomic<bool>& stop)> body);

    int open(const char* path, int flags, mode_t mode) override;
    int close(int fd) override;
    ssize_t read(int fd, void* buffer, std::size_t count) override;
    ssize_t write(int fd, const void* buffer, std::size_t count) override;
    ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override;
    int ioctl(int fd, unsigned long request, unsigned long argument) override;
    void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) override;

private:
    struct GpioLine;
    struct Handle;

    // The handle of fd; for an I2C handle also the model at its address, found under the same lock.
    std::shared_ptr<Handle> handleOf(int fd, std::shared_ptr<I2cSlaveModel>* i2cModel = nullptr) const;
    int openGpio(const std::string& path, int flags);
    int i2cIoctl(Handle& handle, unsigned long request, unsigned long argument);
    int spiIoctl(Handle& handle, unsigned long request, unsigned long argument);
    int i2cTransfer(int bus, int address, bool reading, std::uint8_t* data, std::size_t length);
    int i2cTransferTo(const std::shared_ptr<I2cSlaveModel>& model, int bus, int address, bool reading,
                      std::uint8_t* data, std::size_t length);
    ssize_t gpioRead(Handle& handle, void* buffer, std::size_t count, off_t offset);
    ssize_t gpioWrite(Handle& handle, const void* buffer, std::size_t count);
    // The readers an edge from previous to the line's level goes to; none when its edge setting ignores it.
    static std::vector<std::shared_ptr<Handle>> edgeReadersLocked(const GpioLine& line, int previous);
    // The line of that number, made on first use; the caller holds m_mutex.
    GpioLine* gpioLineLocked(unsigned number);
    void record(Transaction::Kind kind, int bus, int address, const std::uint8_t* bytes, std::size_t count,
                int result);

    mutable std::mutex m_mutex;
    // Guards the transaction records apart from m_mutex.
    mutable std::mutex m_logMutex;
    // Held while an edge goes out, apart from m_mutex; taken before it.
    std::mutex m_edgeMutex;
    std::map<int, std::shared_ptr<Handle>> m_handles;
    std::map<unsigned, std::shared_ptr<GpioLine>> m_gpio;
    std::map<std::pair<int, int>, std::shared_ptr<I2cSlaveModel>> m_i2c;
    std::map<std::pair<int, int>, bool> m_busy;
    std::map<std::string, std::shared_ptr<SpiDeviceModel>> m_spi;
    std::map<std::string, std::shared_ptr<CharDeviceModel>> m_char;
    struct Uio
    {
        std::shared_ptr<UioModel> model;
        int master;
        std::string slavePath;
    };
    std::map<std::string, Uio> m_uio;
    std::vector<std::pair<void*, std::size_t>> m_windows;
    std::vector<std::shared_ptr<MemoryWindowModel>> m_windowModels;
    // The transactions, kept compact: a record each and their bytes end to end. Neither store moves
    // what it holds as it grows, and a transaction costs no allocation of its own.
    struct Record
    {
        Transaction::Kind kind;
        int bus;
        int address;
        int result;
        std::size_t length;
    };
    std::deque<Record> m_records;
    std::deque<std::uint8_t> m_recordBytes;
    int m_memoryFd = -1;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

} // namespace tavdevsim
