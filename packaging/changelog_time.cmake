# The time of the newest entry of a Debian change log, in seconds since
# 1970-01-01 00:00:00 UTC: the date of its first trailer line
#    -- Name <address>  Fri, 25 Dec 2026 12:00:00 +0000
# (RFC 5322, as dpkg-parsechangelog reads it). This is what stands for
# SOURCE_DATE_EPOCH in a source tree without git history, a tarball, so that
# the packages it makes carry the same time stamps each time.
#
#   zolf_changelog_time(<changelog file> <variable>)
#
# sets <variable> to the seconds, or to the empty text when the file holds
# no such line.

set(ZOLF_CHANGELOG_MONTHS Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(ZOLF_SECONDS_PER_DAY 86400)
set(ZOLF_SECONDS_PER_HOUR 3600)
set(ZOLF_SECONDS_PER_MINUTE 60)
# Days from 0000-03-01 to 1970-01-01 in the proleptic Gregorian calendar,
# counted in the March-based years of the day count below.
set(ZOLF_DAYS_BEFORE_EPOCH 719468)
set(ZOLF_DAYS_PER_ERA 146097)  # 400 years

# Days since 1970-01-01 of a date (year from 1970, month 1 to 12, day).
function(zolf_days_since_epoch year month day out)
  # Years counted from March, so that the leap day ends a year.
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month_from_march "${month} + 9")
  else()
    math(EXPR month_from_march "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month_from_march} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * ${ZOLF_DAYS_PER_ERA} + ${day_of_era} - ${ZOLF_DAYS_BEFORE_EPOCH}")
  set(${out} ${days} PARENT_SCOPE)
endfunction()

function(zolf_changelog_time changelog out)
  set(${out} "" PARENT_SCOPE)
  if(NOT EXISTS "${changelog}")
    return()
  endif()
  file(STRINGS "${changelog}" trailers REGEX "^ -- ")
  list(LENGTH trailers count)
  if(count EQUAL 0)
    return()
  endif()
  list(GET trailers 0 newest)
  set(date_pattern "([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])$")
  if(NOT newest MATCHES ">  [A-Z][a-z][a-z], +${date_pattern}")
    return()
  endif()
  set(day ${CMAKE_MATCH_1})
  set(month_name ${CMAKE_MATCH_2})
  set(year ${CMAKE_MATCH_3})
  set(hour ${CMAKE_MATCH_4})
  set(minute ${CMAKE_MATCH_5})
  set(second ${CMAKE_MATCH_6})
  set(zone_sign ${CMAKE_MATCH_7})
  set(zone_hours ${CMAKE_MATCH_8})
  set(zone_minutes ${CMAKE_MATCH_9})
  list(FIND ZOLF_CHANGELOG_MONTHS "${month_name}" month_index)
  if(month_index LESS 0)
    return()
  endif()
  math(EXPR month "${month_index} + 1")
  # (math() reads 08 and 09 as decimal numbers, leading zero and all.)
  zolf_days_since_epoch(${year} ${month} ${day} days)
  math(EXPR local_seconds
       "${days} * ${ZOLF_SECONDS_PER_DAY} + ${hour} * ${ZOLF_SECONDS_PER_HOUR} + ${minute} * ${ZOLF_SECONDS_PER_MINUTE} + ${second}")
  # The zone is the local time's offset east of UTC: UTC is the local time
  # less it.
  math(EXPR zone_seconds "${zone_hours} * ${ZOLF_SECONDS_PER_HOUR} + ${zone_minutes} * ${ZOLF_SECONDS_PER_MINUTE}")
  if(zone_sign STREQUAL "-")
    math(EXPR seconds "${local_seconds} + ${zone_seconds}")
  else()
    math(EXPR seconds "${local_seconds} - ${zone_seconds}")
  endif()
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()
