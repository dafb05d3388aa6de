# Fails unless the POM POM names the Apache License 2.0, the project's url, its scm (connection and
# url) and a developer, each with a value.
cmake_minimum_required(VERSION 3.20)
file(READ ${POM} pom)
foreach(element IN ITEMS
    "<licenses>[ \n]*<license>[ \n]*<name>Apache License, Version 2.0</name>[ \n]*<url>https://www.apache.org/licenses/LICENSE-2.0.txt</url>"
    "</description>[ \n]*<url>https?://[^<]+</url>"
    "<scm>[ \n]*<connection>scm:git:[^<]+</connection>"
    "<scm>.*<url>https?://[^<]+</url>.*</scm>"
    "<developers>[ \n]*<developer>[ \n]*<name>[^<]+</name>")
  if(NOT pom MATCHES "${element}")
    message(FATAL_ERROR "${POM} has nothing that matches ${element}:\n${pom}")
  endif()
endforeach()
