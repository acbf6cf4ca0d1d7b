/*
 * Finds a loopback port that is free at the moment and runs programs to their end, throwing with
 * their output when the exit code is not zero.
 */
#include <arvolt/testsupport/Programs.h>

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>

namespace arvolt {
namespace testsupport {

std::uint16_t freePort()
{
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    return socket.address().port();
}

void runProgram(std::string const& program, std::vector<std::string> const& arguments)
{
    Poco::Pipe output;
    Poco::ProcessHandle handle = Poco::Process::launch(program, arguments, nullptr, &output, &output);
    Poco::PipeInputStream stream(output);
    std::string text;
    // Read to the end before waiting: a program that fills the pipe would otherwise block and not
    // exit.
    Poco::StreamCopier::copyToString(stream, text);
    if (handle.wait() != 0) {
        throw Poco::RuntimeException(program + " failed", text);
    }
}

} // namespace testsupport
} // namespace arvolt
