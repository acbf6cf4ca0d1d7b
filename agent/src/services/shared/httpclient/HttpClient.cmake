# The HTTP client and the TLS context builder, compiled into each service bundle that uses it; its
# cancellable session and the canceller are the rest library's, the same code in every bundle.
#
# service_add_http_client(<target> BUILDER_ORDER KEY_FIRST|CERTIFICATE_FIRST)
# Adds the sources to <target>. The builder's constructor takes the private-key file first
# (KEY_FIRST) or the certificate file first (CERTIFICATE_FIRST). Each target's copy lives in an
# inline namespace of its own, so two bundles in one process never bind to each other's copy.
set(SERVICE_HTTP_CLIENT_DIR ${CMAKE_CURRENT_LIST_DIR})

function(service_add_http_client TARGET)
  cmake_parse_arguments(H "" "BUILDER_ORDER" "" ${ARGN})
  if(H_BUILDER_ORDER STREQUAL "KEY_FIRST")
    set(keyFirst 1)
  elseif(H_BUILDER_ORDER STREQUAL "CERTIFICATE_FIRST")
    set(keyFirst 0)
  else()
    message(FATAL_ERROR "service_add_http_client(${TARGET}) needs BUILDER_ORDER KEY_FIRST or CERTIFICATE_FIRST")
  endif()
  string(MAKE_C_IDENTIFIER "${TARGET}" copy)
  target_sources(${TARGET} PRIVATE ${SERVICE_HTTP_CLIENT_DIR}/src/HTTPClient.cpp ${SERVICE_HTTP_CLIENT_DIR}/src/SSLBuilder.cpp)
  target_include_directories(${TARGET} PUBLIC ${SERVICE_HTTP_CLIENT_DIR}/include)
  target_compile_definitions(${TARGET} PUBLIC ARVOLT_HTTP_CLIENT_COPY=httpclient_${copy}
                                              ARVOLT_SSL_BUILDER_KEY_FIRST=${keyFirst})
  target_link_libraries(${TARGET} PUBLIC platform_rest Poco::Net Poco::NetSSL Poco::Crypto Poco::Foundation)
endfunction()
