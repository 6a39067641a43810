# The precompiled headers: third-party headers only, so a change to the
# project's own headers never rebuilds one.
set(TB_CORE_PCH <nlohmann/json.hpp> <fmt/format.h> <string> <vector> <optional> <expected> <span> <cstdint>)
# What runtime.hpp pulls in; every service file reaches it through service.hpp.
set(TB_ASIO_PCH <boost/asio/any_io_executor.hpp> <boost/asio/async_result.hpp> <boost/asio/awaitable.hpp>
  <boost/asio/co_spawn.hpp> <boost/asio/detached.hpp> <boost/asio/executor_work_guard.hpp>
  <boost/asio/io_context.hpp> <boost/asio/post.hpp> <boost/asio/this_coro.hpp> <boost/asio/thread_pool.hpp>
  <boost/asio/use_awaitable.hpp> <chrono> <deque> <functional> <future> <mutex> <thread>)
set(TB_SERVICE_PCH ${TB_CORE_PCH} ${TB_ASIO_PCH})
set(TB_TEST_PCH ${TB_SERVICE_PCH} <gtest/gtest.h>)

# Makes `target` use the precompiled header of `from`. GCC accepts a header
# only under the -fpic/-fpie and the definitions it was built with. The
# libraries build -fPIC, so an executable that reuses one compiles -fPIC too
# (it still links as a PIE); and `target` takes the definitions of `from`
# (FMT_SHARED, say, which tbcall would otherwise lack).
function(tb_reuse_pch target from)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${target} PRIVATE -fPIC)
  endif()
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${from},COMPILE_DEFINITIONS>)
  target_precompile_headers(${target} REUSE_FROM ${from})
endfunction()

# The Qt headers most of the front end's files include; parsing them is most
# of such a file's compile time. Each Qt target makes its own header from
# this list, as their Qt module definitions differ.
set(TB_QT_PCH <QObject> <QString> <QStringList> <QByteArray> <QVariant> <QList> <QHash> <QJsonArray> <QJsonDocument>
  <QJsonObject> <QJsonValue> <QDateTime> <QUrl> <QCoreApplication> <QQmlEngine> <QQuickItem>
  <QtQml/qqmlregistration.h> <QCoroTask> <optional> <memory> <functional> <string> <vector>)
set(TB_QT_TEST_PCH ${TB_QT_PCH} <gtest/gtest.h> <QSignalSpy> <QTest>)
