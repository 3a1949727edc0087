# The installation's own files, placed by the build beside the desktop program (the folder that
# KIVANO_INSTALLATION_DIR names; the desktop program's target puts its executable there):
#
#   Assist/             the assistant's start page, the demo install guide and the demo packages
#   Assist/Demo/        DemoRepository: its install and pre-install scripts and DemoRepository.tar,
#                       the models of examples/
#   Documentation/      the documentation's start page, the release notes, the acknowledgements
#   Documentation/KivlangReference/reference/
#                       the class reference as HTML, written from what every registered class
#                       tells of itself (kivanocon --classreference, tools/gen_classref_html.py)
#
# Copying and packing take well under a second; the reference pages about one.
set(KIVANO_INSTALLATION_DIR ${CMAKE_CURRENT_BINARY_DIR})
set(kiv_installation_source ${CMAKE_CURRENT_LIST_DIR})
file(GLOB_RECURSE kiv_installation_files CONFIGURE_DEPENDS ${kiv_installation_source}/Assist/*
     ${kiv_installation_source}/Documentation/*)
file(GLOB_RECURSE kiv_demo_models CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*)
add_custom_command(
    OUTPUT ${KIVANO_INSTALLATION_DIR}/Assist/Demo/DemoRepository.tar
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${kiv_installation_source}/Assist ${KIVANO_INSTALLATION_DIR}/Assist
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${kiv_installation_source}/Documentation
            ${KIVANO_INSTALLATION_DIR}/Documentation
    COMMAND ${CMAKE_COMMAND} -E chdir ${PROJECT_SOURCE_DIR}/examples
            tar --create --file ${KIVANO_INSTALLATION_DIR}/Assist/Demo/DemoRepository.tar --sort=name
                --dereference --owner=0 --group=0 --numeric-owner --mode=u+rw,go+r --exclude=__pycache__ .
    DEPENDS ${kiv_installation_files} ${kiv_demo_models}
    COMMENT "Placing the assistant's files, the demo packages and the documentation beside the desktop program"
    VERBATIM)
add_custom_target(gui_installation ALL DEPENDS ${KIVANO_INSTALLATION_DIR}/Assist/Demo/DemoRepository.tar)

if(EXISTS ${PROJECT_SOURCE_DIR}/console/CMakeLists.txt)
    set(kiv_reference ${KIVANO_INSTALLATION_DIR}/Documentation/KivlangReference)
    add_custom_command(
        OUTPUT ${kiv_reference}/reference/index.html
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${kiv_reference}/reference ${KIVANO_INSTALLATION_DIR}/classref-xml
        COMMAND $<TARGET_FILE:kivanocon> --classreference=${KIVANO_INSTALLATION_DIR}/classref-xml
        COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/gen_classref_html.py
                --xml ${KIVANO_INSTALLATION_DIR}/classref-xml --out ${kiv_reference}/reference
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${KIVANO_INSTALLATION_DIR}/classref-xml
        DEPENDS kivanocon ${PROJECT_SOURCE_DIR}/tools/gen_classref_html.py
        COMMENT "Writing the Kivlang reference beside the desktop program"
        VERBATIM)
    add_custom_target(gui_reference_manual ALL DEPENDS ${kiv_reference}/reference/index.html)
    add_dependencies(gui_reference_manual gui_installation)
endif()
