# What every room uses: tasks, the clock, json and text helpers, dates,
# the app's identity and error value, small files, base64url, the
# shared-instance and notify helpers, the files model's variant helpers and
# the sign-ins' one-shot reply.
target_sources(tambrel_base PRIVATE
  base/app_error.hpp base/app_id.cpp base/app_id.hpp base/base64url.cpp base/base64url.hpp base/clock.cpp
  base/clock.hpp base/dates.cpp base/dates.hpp base/files.cpp base/files.hpp base/icu_text.hpp base/json.hpp
  base/notify.hpp base/one_shot.hpp base/shared.hpp base/tasks.hpp base/text.cpp base/text.hpp base/tr.hpp
  base/variants.hpp)
