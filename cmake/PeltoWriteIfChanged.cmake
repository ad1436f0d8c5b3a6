# pelto_write_if_changed(path content): writes a file made at configure time
# only when its text differs from what is there. A file rewritten by every
# configure would rebuild what is made from it (resources, and the moc runs
# of its folder, whose inputs include the folder's configure inputs).
function(pelto_write_if_changed path content)
  file(WRITE "${path}.new" "${content}")
  file(COPY_FILE "${path}.new" "${path}" ONLY_IF_DIFFERENT)
  file(REMOVE "${path}.new")
endfunction()
