# Makes the fault tests' certificates on the build machine, for test
# programs that cannot run the openssl command line themselves (Windows
# programs under wine): a test authority, and a server certificate it signs
# for localhost and 127.0.0.1, as the tests' own TestCertificateAuthority
# makes them. Run as: cmake -DFOLDER=... -P make_peer_certificates.cmake
find_program(OPENSSL openssl REQUIRED)
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
file(WRITE ${FOLDER}/server.ext "subjectAltName=DNS:localhost,IP:127.0.0.1\n")
foreach(step
    "req;-x509;-newkey;rsa:2048;-nodes;-keyout;ca.key;-out;ca.pem;-days;2;-subj;/CN=VUSK test CA"
    "req;-newkey;rsa:2048;-nodes;-keyout;server.key;-out;server.csr;-subj;/CN=localhost"
    "x509;-req;-in;server.csr;-CA;ca.pem;-CAkey;ca.key;-CAcreateserial;-out;server.pem;-days;2;-extfile;server.ext")
  execute_process(COMMAND ${OPENSSL} ${step} WORKING_DIRECTORY ${FOLDER}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "openssl ${step} failed: ${output}")
  endif()
endforeach()
